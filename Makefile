# The two jobs, each from a fresh Debian 12 machine as root: `make run` and `make test`.
.PHONY: run test build bridge-demo sanitize tsan fuzz-smoke release

build:
	cmake --preset default
	cmake --build --preset default
	ln -sf build/compile_commands.json compile_commands.json

run:
	sh scripts/install-deps.sh run
	$(MAKE) build
	bash scripts/run-window.sh

# Every build the test job makes, its scripts' own trees among them, stops on a compiler warning.
test: export QUILLMARK_WARNINGS_AS_ERRORS = ON
# The checks run in three lanes side by side (scripts/test-lanes.sh), each step's time printed.
test:
	sh scripts/install-deps.sh test
	bash scripts/test-lanes.sh

# The command bridge alone, on a sample set of requests against the stand-in machine.
bridge-demo: build
	QUILLMARK_STANDIN_ELEVATION=yes build/bin/quillmark-bridge < scripts/sample-requests.jsonl

# The unit and bridge tests under AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize).
sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The driver's concurrent installs on the stand-in under ThreadSanitizer (build/tsan).
tsan:
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# Each libFuzzer target for a short run from its seeds (build/fuzz); bench/fuzz runs them for longer.
fuzz-smoke:
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

# The Windows release around the product's own inner installer: make release PAYLOAD=/path/to/installer.exe
# (signed when QUILLMARK_SIGN_CERT and the other variables of scripts/sign-release.sh are set).
release:
	bash scripts/release.sh "$(PAYLOAD)"

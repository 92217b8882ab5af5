# The two jobs, each from a fresh Debian 12 machine as root: `make run` and `make test`.
.PHONY: run test build bridge-demo

build:
	cmake --preset default
	cmake --build --preset default
	ln -sf build/compile_commands.json compile_commands.json

run:
	sh scripts/install-deps.sh run
	$(MAKE) build
	bash scripts/run-window.sh

test:
	sh scripts/install-deps.sh test
	$(MAKE) build
	ctest --preset default
	npm ci --no-audit --no-fund
	npm test
	bash tests/wine/run.sh

# The command bridge alone, on a sample set of requests against the stand-in machine.
bridge-demo: build
	QUILLMARK_STANDIN_ELEVATION=yes build/bin/quillmark-bridge < scripts/sample-requests.jsonl

# Sourced by the release checks. test_token FOLDER LABEL KEY: a SoftHSM 2 token of its own in FOLDER, labelled
# LABEL, holding the private key of the PEM file KEY as "signer" (id 01), as a hardware token would hold it, and
# SOFTHSM2_CONF exported to find it. The PINs are the throw-away token's: user 2468, security officer 1357.
test_token() {
    local folder="$1" label="$2" key="$3"
    mkdir -p "$folder/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$folder/tokens" \
        >"$folder/softhsm2.conf"
    export SOFTHSM2_CONF="$folder/softhsm2.conf"
    softhsm2-util --init-token --free --label "$label" --pin 2468 --so-pin 1357 >/dev/null
    openssl pkcs8 -topk8 -nocrypt -in "$key" -out "$folder/signer.p8"
    softhsm2-util --import "$folder/signer.p8" --token "$label" --label signer --id 01 --pin 2468 >/dev/null
    rm "$folder/signer.p8"
}

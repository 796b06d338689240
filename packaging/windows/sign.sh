#!/usr/bin/env bash
# Signs one Windows program in place with Debian's osslsigncode (Authenticode,
# SHA-256), for packaging/windows/make-packages.sh and the installer's
# !finalize and !uninstfinalize:
#   sign.sh FILE.exe
# The certificate and its key come from the PKCS#12 file named by
# QUORVEL_SIGN_PKCS12, its password from the file named by
# QUORVEL_SIGN_PASSWORD_FILE (its first line): osslsigncode reads it there,
# so it never stands on a command line or in a log. QUORVEL_SIGN_TIMESTAMP,
# when set, names an RFC 3161 time-stamping server, so that the signature
# stays valid after the certificate has expired.
set -euo pipefail
file="$1"
: "${QUORVEL_SIGN_PKCS12:?names the PKCS#12 file to sign with}"
: "${QUORVEL_SIGN_PASSWORD_FILE:?names the file with the PKCS#12 password}"
timestamp=()
if [ -n "${QUORVEL_SIGN_TIMESTAMP:-}" ]; then timestamp=(-ts "$QUORVEL_SIGN_TIMESTAMP"); fi
signed="$file.signed"
rm -f "$signed"
# The description and address are what Windows shows of a signed program.
if ! osslsigncode sign -pkcs12 "$QUORVEL_SIGN_PKCS12" -readpass "$QUORVEL_SIGN_PASSWORD_FILE" \
    -h sha256 -n "Quorvel" ${QUORVEL_SIGN_URL:+-i "$QUORVEL_SIGN_URL"} "${timestamp[@]}" \
    -in "$file" -out "$signed" >"$signed.log" 2>&1; then
  echo "sign: could not sign $file:" >&2
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"

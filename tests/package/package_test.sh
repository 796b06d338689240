#!/bin/sh
# package_test.sh BUILD_DIR SOURCE_DIR NODE CPACK
#
# Builds the .deb from the build tree, checks it names its dependencies and
# holds what an install needs and what its documents name, its licence, that
# lintian finds nothing to warn about and that purging removes the autostart
# entry; unpacks it into a scratch root (dpkg -x and dpkg --root: the
# machine's own packages stay untouched) and runs the unpacked programs: the
# --version, then a short headless session in a network namespace of its
# own, with the README's example of the sender.
set -eu
build="$1" src="$2" node="$3" cpack="$4"
scratch="$(mktemp -d "$build/package-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
deb="$(ls "$scratch"/out/quorvel_*.deb)"
echo "built $(basename "$deb")"

# Dependencies come from the libraries the program links, not a hand list.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libssl3 liboscpack1 libpcap0.8 libc6; do
    case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib" ;; esac
done

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"
# What the README, the manual pages and the installed web/README.md name.
web_files="package.json $("$node" -e 'console.log(require(process.argv[1]).files.join(" "))' "$src/web/package.json")"
for f in usr/bin/quorvel usr/bin/quorvel-tuio-send usr/share/applications/quorvel.desktop \
    usr/share/icons/hicolor/48x48/apps/quorvel.png usr/share/icons/hicolor/256x256/apps/quorvel.png \
    usr/share/man/man1/quorvel.1.gz usr/share/man/man1/quorvel-tuio-send.1.gz \
    usr/lib/systemd/user/quorvel.service etc/xdg/autostart/quorvel.desktop \
    usr/share/doc/quorvel/copyright usr/share/quorvel/examples/swipe.txt \
    usr/share/quorvel/examples/pinch.txt usr/share/quorvel/pages/index.html \
    usr/share/quorvel/pages/manual.html usr/share/quorvel/pages/faq.html; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for f in $web_files; do
    [ -f "$root/usr/share/quorvel/web/$f" ] || fail "the package lacks /usr/share/quorvel/web/$f"
    cmp -s "$src/web/$f" "$root/usr/share/quorvel/web/$f" || fail "/usr/share/quorvel/web/$f is not web/$f"
done
for f in quorvel-touch.js quorvel-touch.mjs quorvel-touch.d.ts package.json paint.html demo.html LICENSE; do
    case " $web_files " in *" $f "*) ;; *) fail "web/$f is not among the installed web files" ;; esac
done

# One main category in the desktop entry (freedesktop's list).
categories="$(sed -n 's/^Categories=//p' "$root/usr/share/applications/quorvel.desktop")"
main=0
for c in $(echo "$categories" | tr ';' ' '); do
    case "$c" in AudioVideo | Audio | Video | Development | Education | Game | Graphics | Network | \
        Office | Science | Settings | System | Utility) main=$((main + 1)) ;; esac
done
[ "$main" -eq 1 ] || fail "the desktop entry has $main main categories: $categories"

# The licence: the project's MIT text, in the Debian copyright file as Expat.
copyright="$root/usr/share/doc/quorvel/copyright"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file does not name the Expat (MIT) licence"
# LICENSE's text below its copyright line, in the copyright file's form.
sed '1,/^Copyright (c)/d' "$src/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /' >"$scratch/licence-text"
# The last paragraph, the licence's own, without its first line.
tac "$copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 >"$scratch/copyright-text"
cmp -s "$scratch/licence-text" "$scratch/copyright-text" ||
    fail "the copyright file's licence text is not LICENSE's: $(diff "$scratch/licence-text" "$scratch/copyright-text")"
cmp -s "$src/LICENSE" "$src/web/LICENSE" || fail "LICENSE and web/LICENSE differ"

# lintian, when it is there (scripts/setup-tests.sh installs it): no error
# and no warning.
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
        { cat "$scratch/lintian.log"; fail "lintian found errors or warnings"; }
    echo "lintian: no errors or warnings"
else
    echo "lintian is not installed: not run"
fi

# Removing leaves the autostart entry (a configuration file), purging takes
# it too, as the README says: dpkg on a scratch root of its own.
db="$scratch/dpkg-root"
mkdir -p "$db/var/lib/dpkg/info" "$db/var/lib/dpkg/updates"
: >"$db/var/lib/dpkg/status"
dpkg_scratch() { dpkg --root="$db" --force-depends --force-not-root --log=/dev/null "$@" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg $*"; }; }
dpkg_scratch -i "$deb"
dpkg_scratch -r quorvel
[ -f "$db/etc/xdg/autostart/quorvel.desktop" ] || fail "apt remove would take the autostart entry"
[ ! -e "$db/usr/bin/quorvel" ] || fail "removing left the program"
dpkg_scratch -P quorvel
[ ! -e "$db/etc/xdg/autostart/quorvel.desktop" ] || fail "apt purge would leave the autostart entry"
grep -qx 'ExecStart=quorvel --headless --http-port 3336' "$root/usr/lib/systemd/user/quorvel.service" ||
    fail "the user unit does not start quorvel --headless with its page server on 3336"
grep -qx 'Restart=on-failure' "$root/usr/lib/systemd/user/quorvel.service" ||
    fail "the user unit does not restart on failure"

# Each manual page names every option its program's help shows.
bin="$root/usr/bin/quorvel"
sender="$root/usr/bin/quorvel-tuio-send"
man="$(gzip -dc "$root/usr/share/man/man1/quorvel.1.gz" | sed 's/\\-/-/g')"
for option in $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --help | grep -o -- '--[a-z-]*' | sort -u); do
    case "$man" in *"$option"*) ;; *) fail "the man page does not describe $option" ;; esac
done
sender_man="$(gzip -dc "$root/usr/share/man/man1/quorvel-tuio-send.1.gz" | sed 's/\\-/-/g')"
for option in $("$sender" --help | grep -o -- '--[a-z-]*' | sort -u); do
    case "$sender_man" in *"$option"*) ;; *) fail "quorvel-tuio-send's man page does not describe $option" ;; esac
done
# Its examples' ports do not look like a mix-up of the two.
case "$man" in *"--tuio-port 3334"* | *"--ws-port 3333"*) fail "the man page gives one side the other's port" ;; esac

version="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" --version)"
[ "$version" = "quorvel $(dpkg-deb -f "$deb" Version)" ] || fail "--version says \"$version\""
case "$man" in *".TH QUORVEL 1 "*"\"$version\""*) ;; *) fail "the man page's header does not name $version" ;; esac
echo "the unpacked program says: $version"

# A short headless session of the unpacked program, and the README's example
# of the sender as the package has it; each in a network namespace of its
# own, since the files of one run of node's test runner run at once.
for file in headless readme_examples quick_start; do
    QUORVEL_BIN="$bin" QUORVEL_TUIO_SEND="$sender" QUORVEL_PACKAGE_ROOT="$root" \
        sh "$src/tests/e2e/in-netns.sh" "$node" --test "$src/tests/e2e/$file.test.js"
done

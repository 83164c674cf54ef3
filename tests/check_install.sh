#!/bin/sh
# check_install.sh BUILD_DIR [EMULATOR...]: installs the build into a scratch
# prefix and checks that the tree holds a working program (run through the
# emulator, when it is built for another architecture) and a manual page that
# groff renders without a warning.
set -u
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cmake --install "$build" --prefix "$prefix" > /dev/null || fail "cmake --install failed"
program=$prefix/bin/squares
manual=$prefix/share/man/man1/squares.1

[ -x "$program" ] || fail "no bin/squares"
last=$(printf '1\n2\n3\n4\n' | "$@" "$program" | sed -n '13p')
[ "$last" = " Done testing" ] || fail "installed program did not complete the dialogue"

[ -f "$manual" ] || fail "no share/man/man1/squares.1"
warnings=$(groff -man -ww -z "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns on the manual page: $warnings"

[ $status = 0 ] && echo "install tree holds bin/squares and share/man/man1/squares.1"
exit $status

#!/bin/sh
# Checks how the program is linked: only the C library at run time (libf2c is
# static, libstdc++ unused; a dynamic C library is what lets stdbuf change the
# output buffering), and Debian's hardening in place.
set -u
program=$1
if [ -z "$(readelf -l "$program" | grep INTERP)" ]; then
	echo "SKIPPED: $program is linked statically (the build for qemu-user on s390x): no dynamic C library or relocations to check"
	exit 77
fi
status=0
fail() { echo "FAIL: $*"; status=1; }

# The C library is libc.so.6 and, on arm64, whose stack guard lives in the
# dynamic loader, glibc's loader as well.
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux-[a-z0-9-]*\.so\.[0-9]*$' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "needs [$needed], not just the C library"
readelf -h "$program" | grep -q 'Type: *DYN' || fail "not a position-independent executable"
readelf -l "$program" | grep -q GNU_RELRO || fail "no read-only relocations (relro)"
symbols=$(nm -D "$program")
echo "$symbols" | grep -q __stack_chk_fail || fail "no stack protector"
echo "$symbols" | grep -q '_chk@' || fail "no fortified calls"
[ $status = 0 ] && echo "linked against libc only; PIE, relro, stack protector, fortified"
exit $status

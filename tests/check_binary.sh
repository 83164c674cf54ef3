#!/bin/sh
# Checks how the program is linked: only the C library at run time (libf2c is
# static, libstdc++ unused; a dynamic C library is what lets stdbuf change the
# output buffering), and Debian's hardening in place.
set -u
program=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

readelf -l "$program" | grep -q INTERP || fail "linked statically: stdbuf cannot reach its C library"

# The C library is libc.so.6 and, where the stack guard lives in the dynamic
# loader (arm64, armel, armhf, mips64el, mipsel), glibc's loader as well:
# ld-linux*.so.N or ld.so.N.  On 32-bit ARM, GCC's runtime libgcc_s carries
# the arithmetic that the base processor lacks: integer division, and on
# armel floating point too.
runtime='^ld\(-linux[a-z0-9-]*\)\{0,1\}\.so\.[0-9]*$'
if readelf -h "$program" | grep -q 'Machine: *ARM$'; then
	runtime="$runtime\|^libgcc_s\.so\.1$"
fi
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v "$runtime" | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "needs [$needed], not just the C library"
readelf -h "$program" | grep -q 'Type: *DYN' || fail "not a position-independent executable"
readelf -l "$program" | grep -q GNU_RELRO || fail "no read-only relocations (relro)"
symbols=$(nm -D "$program")
echo "$symbols" | grep -q __stack_chk_fail || fail "no stack protector"
echo "$symbols" | grep -q '_chk@' || fail "no fortified calls"
[ $status = 0 ] && echo "linked against libc only; PIE, relro, stack protector, fortified"
exit $status

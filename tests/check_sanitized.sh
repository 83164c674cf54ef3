#!/bin/sh
# check_sanitized.sh PROGRAM: the sanitizer build's program holds libf2c
# built with the sanitizers.  Its list reader, l_read, which classes and
# converts every character of an answer, must call both AddressSanitizer and
# UBSan; otherwise the suite checks only the program's own code, and a fault
# of the library on some input would pass unseen.
set -u
program=$1
code=$(objdump -d --no-show-raw-insn --disassemble=l_read "$program") || exit 1
if ! echo "$code" | grep -q '<l_read>:$'; then
	echo "FAIL: no function l_read (libf2c's list reader) in $program"
	exit 1
fi
status=0
for runtime in __asan_ __ubsan_handle_; do
	if ! echo "$code" | grep -q "<$runtime"; then
		echo "FAIL: libf2c's list reader l_read in $program makes no call to $runtime*: libf2c was built without the sanitizers"
		status=1
	fi
done
[ $status = 0 ] && echo "libf2c's list reader l_read calls AddressSanitizer and UBSan"
exit $status

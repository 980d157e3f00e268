#!/bin/bash
# The two deliverables: the executable links the C library alone, and
# fryzjer.o is the relocatable object that holds the program's code.
set -u
exe=$1 obj=$2
fail=0
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || { echo "FAIL: $exe needs: $needed"; fail=1; }
readelf -h "$obj" | grep -q 'Type:.*REL' || { echo "FAIL: $obj is not a relocatable object"; fail=1; }
syms=$(nm -C --defined-only "$obj" | cut -d' ' -f3-)
for s in main 'klient(int)' 'Golibroda()' 'NoWait0(int)' SemPoczekalnia SemPojemnoscPoczekalni SemGolibroda SemProcesy; do
    grep -qxF "$s" <<<"$syms" || { echo "FAIL: $obj lacks $s"; fail=1; }
done
[ $fail = 0 ] && echo "PASS: deliverables"
exit $fail

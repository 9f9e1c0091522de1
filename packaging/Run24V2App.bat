#!/bin/sh
# Byte-exact name: see docs/compatibility.md#file-names
# Restarts the program after a change of its hardware configuration. The program starts this
# script from its program folder and ends; "restart" tells the new instance to wait until the old
# one has gone.
cd "$(dirname "$0")" || exit 1
exec ./Kx24UDCvt restart "$@"

#!/bin/sh
# xvfb-run -a from a display number drawn at random: other test runs on the
# machine that start xvfb-run -a at the same moment begin at 99.
exec xvfb-run -a -n "$(shuf -i 200-900 -n 1)" "$@"

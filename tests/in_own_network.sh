#!/bin/sh
# Runs a test in a network namespace of its own with only its loopback up, so that the fixed
# LAN port (8654) is the test's alone: no other board, test or benchmark on the machine can
# hold it or send to it. Where no namespace can be made (no privilege for unshare, no ip),
# the test runs in the machine's network and says so.
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "in_own_network.sh: no network namespace; the test shares the machine's network" >&2
exec "$@"

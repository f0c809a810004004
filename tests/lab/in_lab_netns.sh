#!/usr/bin/env bash
# Runs a command beside the loopback lab, with nothing real in reach: in a private
# network and mount namespace whose only adapter (vokdemo0, 198.18.0.2/24, default
# route via 198.18.0.1) leads nowhere and whose loopback device also holds the
# addresses of the program's two fixed public resolvers (114.114.114.114, 8.8.8.8),
# with the lab of vok_lab_demo serving all of them, and with
# the program's sandbox in WORK_DIR:
#   VOKDNSOPT_ROOT=WORK_DIR/root (its etc/resolv.conf names the lab's current servers)
#   VOKDNSOPT_LAB=WORK_DIR/lab.conf, XDG_STATE_HOME and XDG_CONFIG_HOME in the sandbox
#
#   in_lab_netns.sh LAB_PROGRAM WORK_DIR [LAB_OPTION...] -- COMMAND [ARG...]
#
# Exit status: the command's; 77 when no private namespace can be made here (needs
# root or user namespaces); 1 when the lab does not start.
set -euo pipefail
if [ "${1:-}" != --inside ]; then
    [ $# -ge 4 ] || { echo "usage: in_lab_netns.sh LAB_PROGRAM WORK_DIR [LAB_OPTION...] -- COMMAND..." >&2; exit 2; }
    userns=()
    [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
    if ! unshare --net --mount "${userns[@]}" true 2>/dev/null; then
        echo "in_lab_netns: cannot make a private network namespace here (needs root or user namespaces)" >&2
        exit 77
    fi
    exec unshare --net --mount "${userns[@]}" "$0" --inside "$@"
fi
shift
lab_program=$1 work=$2
shift 2
lab_options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do lab_options+=("$1"); shift; done
shift

ip link set lo up
# The program's two fixed public resolvers become lab servers of this namespace (each
# lab server also sends from its neighbouring address).
for a in 114.114.114.114 114.114.114.115 8.8.8.8 8.8.8.9; do ip addr add $a/32 dev lo; done
# This namespace's own view of the network devices.
mount -t sysfs sysfs /sys
ip link add vokdemo0 type veth peer name vokdemo1
ip link set vokdemo1 up
ip addr add 198.18.0.2/24 dev vokdemo0
ip link set vokdemo0 up
ip route add default via 198.18.0.1 dev vokdemo0

mkdir -p "$work/root/etc" "$work/root/state" "$work/root/config"
# The lab lives as long as this script holds its input open.
coproc LAB { "$lab_program" "$work/lab.conf" "$work/root/etc/resolv.conf" "${lab_options[@]}"; }
while read -r line <&"${LAB[0]}"; do
    echo "lab: $line"
    [ "$line" = ready ] && break
done
[ -s "$work/lab.conf" ] || { echo "in_lab_netns: the lab did not start" >&2; exit 1; }

export VOKDNSOPT_ROOT=$work/root VOKDNSOPT_LAB=$work/lab.conf
export XDG_STATE_HOME=$work/root/state XDG_CONFIG_HOME=$work/root/config
unset XDG_RUNTIME_DIR
status=0
"$@" || status=$?
exit $status

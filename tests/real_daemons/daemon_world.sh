# tests/real_daemons/daemon_world.sh: a world of the real resolver managers for one test,
# sourced by a test script. Nothing of this machine is touched: everything runs in a
# private mount and network namespace of the test's own, with
#   - a fresh sysfs mounted read-only (with a writable one NetworkManager waits for udev
#     and never manages the link),
#   - the unpacked daemons laid over /usr, /etc and /var/lib (the writable layers in a
#     tmpfs), a tmpfs on /run,
#   - a private system bus at /run/dbus/system_bus_socket (no service activation),
#   - the veth pair vokrd0 (here, 198.18.0.0/24) and vokrd1 in the namespace "peer"
#     (198.18.0.1), where dnsmasq serves DHCP when asked.
#
#   world_enter "$@"          first line of the test script: runs it again inside
#   world_link                the veth pair
#   world_dhcp SERVER...      dnsmasq on the peer, handing out the given DNS servers
#   world_resolved            systemd-resolved
#   world_nm [DNS_MODE]       NetworkManager managing vokrd0 only (dns=default, or
#                             systemd-resolved to feed resolved)
#   world_polkit RULES        polkitd with the given rules file text
# The plain user vokuser (uid 4711) is there for the refusals.
#
# Environment: VOK_DAEMONS the cache of fetch_daemons.sh, VOK_WORLD_LOGS a folder for
# the daemons' logs (kept for a person to read after a failure).

world_fail() {
    echo "world: $*" >&2
    exit 1
}

world_enter() {
    if [ "${VOK_IN_WORLD:-}" != 1 ]; then
        if [ "$(id -u)" -ne 0 ]; then
            # The daemons want real root: binding ports, owning links, dropping to their users.
            echo "world: the real daemons need root; skipped" >&2
            exit 77
        fi
        unshare --mount --net --propagation private true 2>/dev/null || {
            echo "world: no private namespaces here; skipped" >&2
            exit 77
        }
        [ -n "${VOK_DAEMONS:-}" ] && [ -f "$VOK_DAEMONS/root/.ready" ] ||
            world_fail "VOK_DAEMONS names no unpacked daemons (the build fetches them)"
        VOK_IN_WORLD=1 exec unshare --mount --net --propagation private "$0" "$@"
    fi
    world_pids=()
    trap world_stop EXIT
    local root=$VOK_DAEMONS/root
    mkdir -p "$VOK_WORLD_LOGS"
    rm -f "$VOK_WORLD_LOGS"/*.log
    mount -t tmpfs -o mode=0755 vokworld /run
    local layers=/run/layers
    mkdir -p $layers/etc $layers/etc.work $layers/var $layers/var.work
    mount -t sysfs -o ro sysfs /sys
    mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
    mount -t overlay overlay -o "lowerdir=$root/etc:/etc,upperdir=$layers/etc,workdir=$layers/etc.work" /etc
    mount -t overlay overlay -o "lowerdir=$root/var/lib:/var/lib,upperdir=$layers/var,workdir=$layers/var.work" /var/lib
    # The users the daemons drop to, and a plain user for refusals.
    grep -q '^systemd-resolve:' /etc/passwd || {
        echo 'systemd-resolve:x:991:991::/run/systemd:/usr/sbin/nologin' >> /etc/passwd
        echo 'systemd-resolve:x:991:' >> /etc/group
    }
    grep -q '^polkitd:' /etc/passwd || {
        echo 'polkitd:x:992:992::/nonexistent:/usr/sbin/nologin' >> /etc/passwd
        echo 'polkitd:x:992:' >> /etc/group
    }
    echo 'vokuser:x:4711:4711::/nonexistent:/usr/sbin/nologin' >> /etc/passwd
    echo 'vokuser:x:4711:' >> /etc/group
    ip link set lo up
    world_bus
}

world_stop() {
    local status=$?
    local pid
    for pid in "${world_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${world_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ $status -ne 0 ] && [ $status -ne 77 ]; then
        echo "world: failed ($status); daemon logs in $VOK_WORLD_LOGS" >&2
    fi
    exit $status
}

# Waits up to $1 tenths of a second for the command after it to succeed.
world_wait() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

world_has_name() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

world_bus() {
    mkdir -p /run/dbus
    cat > /run/dbus/bus.conf <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Peer"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
CONF
    dbus-daemon --config-file=/run/dbus/bus.conf --nofork --nopidfile --nosyslog \
        > "$VOK_WORLD_LOGS/dbus.log" 2>&1 &
    world_pids+=($!)
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
    world_wait 50 world_has_name org.freedesktop.DBus || world_fail "the private bus did not start"
}

world_link() {
    ip netns add peer
    ip link add vokrd0 type veth peer name vokrd1
    ip link set vokrd1 netns peer
    ip -n peer link set lo up
    ip -n peer addr add 198.18.0.1/24 dev vokrd1
    ip -n peer link set vokrd1 up
}

world_dhcp() {
    local servers
    servers=$(IFS=,; echo "$*")
    ip netns exec peer dnsmasq --keep-in-foreground --port=0 --no-resolv --no-hosts \
        --interface=vokrd1 --bind-interfaces --dhcp-range=198.18.0.100,198.18.0.150,255.255.255.0,1h \
        --dhcp-option=option:router,198.18.0.1 --dhcp-option="option:dns-server,$servers" \
        --dhcp-leasefile=/run/dnsmasq.leases --pid-file=/run/dnsmasq.pid --log-facility=- --log-dhcp \
        > "$VOK_WORLD_LOGS/dnsmasq.log" 2>&1 &
    world_pids+=($!)
}

world_resolved() {
    mkdir -p /etc/systemd
    cat > /etc/systemd/resolved.conf <<'CONF'
[Resolve]
FallbackDNS=
LLMNR=no
MulticastDNS=no
DNSStubListener=no
CONF
    # What the service unit's RuntimeDirectory= would make.
    mkdir -p /run/systemd/resolve
    chown systemd-resolve:systemd-resolve /run/systemd/resolve
    env -u NOTIFY_SOCKET SYSTEMD_LOG_LEVEL=debug /usr/lib/systemd/systemd-resolved \
        > "$VOK_WORLD_LOGS/resolved.log" 2>&1 &
    world_pids+=($!)
    world_wait 100 world_has_name org.freedesktop.resolve1 || world_fail "systemd-resolved did not start"
}

world_nm_device_state() {
    nmcli -g GENERAL.STATE device show vokrd0 2>/dev/null | grep -qv unmanaged
}

world_nm() {
    local dns=${1:-default}
    cat > /etc/NetworkManager/NetworkManager.conf <<CONF
[main]
plugins=keyfile
rc-manager=unmanaged
no-auto-default=*
dns=$dns
[keyfile]
unmanaged-devices=except:interface-name:vokrd0
[connectivity]
enabled=false
CONF
    NetworkManager --no-daemon --debug > "$VOK_WORLD_LOGS/NetworkManager.log" 2>&1 &
    world_pids+=($!)
    world_wait 100 world_has_name org.freedesktop.NetworkManager || world_fail "NetworkManager did not start"
    world_wait 100 world_nm_device_state || world_fail "NetworkManager does not manage vokrd0"
}

world_polkit() {
    mkdir -p /etc/polkit-1/rules.d
    printf '%s\n' "$1" > /etc/polkit-1/rules.d/10-vokworld.rules
    chmod 644 /etc/polkit-1/rules.d/10-vokworld.rules
    # Line-buffered, so that a reload of the rules shows in its log at once.
    stdbuf -oL -eL /usr/lib/polkit-1/polkitd > "$VOK_WORLD_LOGS/polkitd.log" 2>&1 &
    world_pids+=($!)
    world_wait 100 world_has_name org.freedesktop.PolicyKit1 || world_fail "polkitd did not start"
}

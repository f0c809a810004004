#!/usr/bin/env bash
# The apply path of vokdnsopt against the real NetworkManager and systemd-resolved, one
# case of the table a run, each in a world of its own (daemon_world.sh):
#
#   apply_cases.sh VOKDNSOPT CASE
#
# Every case reads back what the daemon holds (nmcli, resolvectl on the private bus).
# Exit status 0 passed, 1 failed, 77 skipped (no root or no private namespaces).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=daemon_world.sh
source "$here/daemon_world.sh"
world_enter "$@"
vokdnsopt=$1 case=$2

# Two addresses of the test network that nothing answers: the servers to apply.
A=198.18.0.53 B=198.18.0.54

failures=0
check() {
    local what=$1 actual=$2 expected=$3
    if [ "$actual" = "$expected" ]; then
        echo "ok: $what: '$actual'"
    else
        echo "FAILED: $what: got '$actual', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}
# check for what a daemon may take a moment to put in effect: waits up to 3 s for it.
check_soon() {
    local what=$1 expected=$3 i
    shift 3
    local actual
    for ((i = 0; i < 30; i++)); do
        actual=$("$@")
        [ "$actual" = "$expected" ] && break
        sleep 0.1
    done
    check "$what" "$actual" "$expected"
}
check_has() {
    local what=$1 text=$2 part=$3
    if [[ "$text" == *"$part"* ]]; then
        echo "ok: $what holds '$part'"
    else
        echo "FAILED: $what: '$text' lacks '$part'" >&2
        failures=$((failures + 1))
    fi
}

# vok [--user] [--state-of-user] ARGS...: runs vokdnsopt (as root, or as the plain user;
# as root on the plain user's history), leaving its output in $out, $err and its status
# in $rc.
vok() {
    local runner=() state=/run/state-root
    if [ "$1" = --user ]; then
        runner=(setpriv --reuid=4711 --regid=4711 --clear-groups) state=/run/state-user
        shift
    elif [ "$1" = --state-of-user ]; then
        state=/run/state-user
        shift
    fi
    mkdir -p "$state"
    [ ${#runner[@]} -eq 0 ] || chown 4711:4711 "$state"
    rc=0
    out=$(env -u VOKDNSOPT_ROOT -u VOKDNSOPT_LAB -u XDG_RUNTIME_DIR XDG_STATE_HOME=$state \
          XDG_CONFIG_HOME=$state "${runner[@]}" "$vokdnsopt" "$@" 2>/run/vok.err) || rc=$?
    err=$(cat /run/vok.err)
    echo "vokdnsopt $* -> $rc"
    [ -z "$out" ] || sed 's/^/  out: /' <<<"$out"
    [ -z "$err" ] || sed 's/^/  err: /' <<<"$err"
}

# The servers as vokdnsopt names them ("198.18.0.1, 198.18.0.2", "no servers").
InEffect() { [ -n "$1" ] && sed 's/,/, /g' <<<"$1" || echo "no servers"; }
# nmcli -g writes a colon of a value as "\:".
profile_field() { nmcli -g "$2" connection show "$1" | sed 's/\\:/:/g'; }
device_dns() { nmcli -g IP4.DNS device show vokrd0 | sed 's/ | /,/g'; }
device_field() { nmcli -g "$1" device show vokrd0; }
link_dns() { resolvectl dns "${1:-vokrd0}" | sed 's/^[^:]*: *//; s/ *$//; s/ /,/g'; }
link_domains() { resolvectl domain "${1:-vokrd0}" | sed 's/^[^:]*: *//; s/ *$//'; }
cache_flushes() { grep -c 'member=FlushCaches' "$VOK_WORLD_LOGS/resolved.log" || true; }

static_profile() {
    local name=$1
    shift
    nmcli connection add type ethernet ifname vokrd0 con-name "$name" ipv6.method disabled \
        ipv4.method manual ipv4.addresses 198.18.0.2/24 ipv4.gateway 198.18.0.1 "$@" >/dev/null
}
dhcp_profile() {
    local name=$1
    shift
    nmcli connection add type ethernet ifname vokrd0 con-name "$name" ipv6.method disabled \
        ipv4.method auto "$@" >/dev/null
}
up() {
    nmcli connection up "$1" >/dev/null
}
# NetworkManager 1.42 may drop a DNS change to a DHCP profile that comes within about a
# second of its activation or of the change before; a person is never that quick.
settle() { sleep 1.2; }
up_dhcp() {
    up "$1"
    settle
}
# resolved alone: the link configured by hand, as a network without a manager has it.
plain_link() {
    ip addr add 198.18.0.2/24 dev vokrd0
    ip link set vokrd0 up
    ip route add default via 198.18.0.1
}

# Checks a NetworkManager profile's DNS fields and what the device uses.
check_profile() {
    local name=$1 dns=$2 ignore=$3 used=$4
    check "$name ipv4.dns" "$(profile_field "$name" ipv4.dns)" "$dns"
    check "$name ipv4.ignore-auto-dns" "$(profile_field "$name" ipv4.ignore-auto-dns)" "$ignore"
    check_soon "device DNS" - "$used" device_dns
}

case_static() {
    world_link
    world_nm
    static_profile A
    up A
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_has "apply says what is in effect" "$out" "{vokrd0} now uses $A, $B."
    check_profile A "$A,$B" yes "$A,$B"
    vok restore 0
    check "restore status" "$rc" 0
    check_has "restore says what is in effect" "$out" "{vokrd0} now uses no servers."
    check_profile A "" no ""
    vok history
    check "history after restore" "$out" "No recorded settings."
}

case_static_servers() {
    world_link
    world_nm
    static_profile A ipv4.dns 198.18.0.10
    up A
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_profile A "$A,$B" yes "$A,$B"
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A 198.18.0.10 no 198.18.0.10
}

case_dhcp() {
    world_link
    world_dhcp 198.18.0.1
    world_nm
    dhcp_profile A
    up_dhcp A
    check "device DNS from DHCP" "$(device_dns)" 198.18.0.1
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_profile A "$A,$B" yes "$A,$B"
    settle
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A "" no 198.18.0.1
}

case_unmanaged() {
    world_link
    world_nm
    nmcli device set vokrd0 managed no
    plain_link
    vok apply --yes $A $B
    check "apply status" "$rc" 3
    check_has "apply message" "$err" "nothing was recorded"
    vok history
    check "history" "$out" "No recorded settings."
}

# NetworkManager feeding resolved, with the static profile A (198.18.0.10) up.
nm_profile_feeding_resolved() {
    world_link
    world_resolved
    world_nm systemd-resolved
    static_profile A ipv4.dns 198.18.0.10
    up A
    check_soon "resolved before" - 198.18.0.10 link_dns
}
case_nm_with_resolved() {
    nm_profile_feeding_resolved
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_profile A "$A,$B" yes "$A,$B"
    check_soon "resolved after apply" - "$A,$B" link_dns
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A 198.18.0.10 no 198.18.0.10
    check_soon "resolved after restore" - 198.18.0.10 link_dns
}

# resolved alone: the pair goes on the link with "~.", the restore gives the link back
# the servers ($1) and domains ($2) it had.
applied_and_restored_on_link() {
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check "link servers" "$(link_dns)" "$A,$B"
    check "link domains" "$(link_domains)" "~."
    vok restore 0
    check "restore status" "$rc" 0
    check "link servers after restore" "$(link_dns)" "$1"
    check "link domains after restore" "$(link_domains)" "$2"
}

case_resolved_alone() {
    world_link
    plain_link
    world_resolved
    applied_and_restored_on_link "" ""
}

# resolved alone, the link's servers and search domain set by another program, as the
# hook of a DHCP client does (without the "~." domain).
link_set_by_another() {
    world_link
    plain_link
    world_resolved
    resolvectl dns vokrd0 198.18.0.10
    resolvectl domain vokrd0 corp.example
}

# The link's servers and search domain set by another program: the restore gives both
# back as they were, and the link reads as automatic again.
case_resolved_link_of_another() {
    link_set_by_another
    applied_and_restored_on_link 198.18.0.10 corp.example
    check_has "restore says what is in effect" "$out" "{vokrd0} now uses 198.18.0.10."
    vok apply --yes $A $B
    check "second apply status" "$rc" 0
    vok restore --automatic
    check "restore --automatic status" "$rc" 0
    check "link servers after restore --automatic" "$(link_dns)" ""
    check "link domains after restore --automatic" "$(link_domains)" ""
}

# resolved alone, the default route moved to a second link between apply and restore:
# the restore goes to the link the change was made on, the other keeps its servers.
case_resolved_two_links() {
    world_link
    plain_link
    world_resolved
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    ip link add vokrd2 type veth peer name vokrd3
    ip link set vokrd3 netns peer
    ip -n peer addr add 198.18.1.1/24 dev vokrd3
    ip -n peer link set vokrd3 up
    ip addr add 198.18.1.2/24 dev vokrd2
    ip link set vokrd2 up
    ip route replace default via 198.18.1.1 dev vokrd2
    resolvectl dns vokrd2 198.18.1.10
    vok restore 0
    check "restore status" "$rc" 0
    check_has "restore names the link" "$out" "to the systemd-resolved link vokrd0 (not in use now)."
    check "vokrd0 servers after restore" "$(link_dns)" ""
    check "vokrd0 domains after restore" "$(link_domains)" ""
    check "vokrd2 servers after restore" "$(link_dns vokrd2)" 198.18.1.10
}

# The user's own edits of the profile, not yet applied, stay pending: only the DNS
# fields reach the device and the saved profile.
case_pending_edits() {
    world_link
    world_nm
    static_profile A
    up A
    nmcli connection modify A ipv4.addresses 198.18.0.3/24 802-3-ethernet.mtu 1400
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_profile A "$A,$B" yes "$A,$B"
    check "device address" "$(device_field IP4.ADDRESS)" 198.18.0.2/24
    check "device MTU" "$(device_field GENERAL.MTU)" 1500
    check "saved address" "$(profile_field A ipv4.addresses)" 198.18.0.3/24
    check "saved MTU" "$(profile_field A 802-3-ethernet.mtu)" 1400
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A "" no ""
    check "device address after restore" "$(device_field IP4.ADDRESS)" 198.18.0.2/24
    check "saved MTU after restore" "$(profile_field A 802-3-ethernet.mtu)" 1400
}

# A DHCP profile A, the pair applied on it.
applied_on_dhcp_profile() {
    world_link
    world_dhcp 198.18.0.1
    world_nm
    dhcp_profile A
    up_dhcp A
    vok apply --yes $A $B
    check "apply status" "$rc" 0
}

# The user went back to automatic servers by hand: the automatic entry is done.
case_restore_automatic_while_automatic() {
    applied_on_dhcp_profile
    settle
    nmcli connection modify A ipv4.dns "" ipv4.ignore-auto-dns no
    nmcli device reapply vokrd0 >/dev/null
    check_profile A "" no 198.18.0.1
    vok restore 0
    check "restore status" "$rc" 0
    vok history
    check "history after restore" "$out" "No recorded settings."
}

# A restore right after the apply, as a script makes it: NetworkManager 1.42 then may
# keep the lease's servers out of the device. Success only with them in use; else the
# entry stays, and after the profile is brought up again the restore is done.
case_dhcp_restore_at_once() {
    applied_on_dhcp_profile
    vok restore 0
    if [ "$rc" = 0 ]; then
        check "device DNS after restore" "$(device_dns)" 198.18.0.1
        return
    fi
    check "restore status" "$rc" 3
    check_has "restore message" "$err" "the system took it, but the adapter does not use it"
    check_has "restore says what is in effect" "$err" "uses $(InEffect "$(device_dns)")."
    vok history
    check_has "entry kept" "$out" "自动获取"
    up_dhcp A
    vok restore 0
    check "restore status after the profile came up again" "$rc" 0
    check "device DNS after restore" "$(device_dns)" 198.18.0.1
}

# A DHCP profile with one server of its own beside the automatic ones gets both back.
case_dhcp_extra() {
    world_link
    world_dhcp 198.18.0.1
    world_nm
    dhcp_profile A ipv4.dns 198.18.0.10
    up_dhcp A
    check_soon "device DNS before" - 198.18.0.10,198.18.0.1 device_dns
    vok apply --yes $A $B
    check "apply status" "$rc" 0
    check_profile A "$A,$B" yes "$A,$B"
    settle
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A 198.18.0.10 no 198.18.0.10,198.18.0.1
}

# --json gives what the system now uses.
case_json() {
    world_link
    world_nm
    static_profile A
    up A
    vok apply --yes --json $A $B
    check "apply status" "$rc" 0
    check "apply document" "$(jq -c '[.command, .done, .recorded, .inEffect]' <<<"$out")" \
        "[\"apply\",true,true,[\"$A\",\"$B\"]]"
    vok restore --json 0
    check "restore status" "$rc" 0
    check "restore document" "$(jq -c '[.command, .done, .inEffect]' <<<"$out")" '["restore",true,[]]'
}

# Profiles A and B with servers of their own, the pair applied on A.
applied_on_a_of_two() {
    world_link
    world_nm
    static_profile A ipv4.dns 198.18.0.10
    static_profile B ipv4.dns 198.18.0.20
    up A
    vok apply --yes $A $B
    check "apply status" "$rc" 0
}

# The user switches to another profile between apply and restore: the restore goes to
# the profile the change was made on, and the one in use keeps its own servers.
case_two_profiles() {
    applied_on_a_of_two
    check_profile A "$A,$B" yes "$A,$B"
    up B
    vok restore 0
    check "restore status" "$rc" 0
    check_has "restore names the profile" "$out" "(not in use now)"
    check "A ipv4.dns" "$(profile_field A ipv4.dns)" 198.18.0.10
    check "A ipv4.ignore-auto-dns" "$(profile_field A ipv4.ignore-auto-dns)" no
    check_profile B 198.18.0.20 no 198.18.0.20
    check "B still in use" "$(device_field GENERAL.CONNECTION)" B
}

# The profile the change was made on is gone: nothing is written, the entry stays.
case_profile_gone() {
    applied_on_a_of_two
    up B
    nmcli connection delete A >/dev/null
    vok restore 0
    check "restore status" "$rc" 3
    check_has "restore message" "$err" "no longer exists"
    check_profile B 198.18.0.20 no 198.18.0.20
    vok history
    check_has "entry kept" "$out" "198.18.0.10"
}

# polkit rules: the plain user may do the listed actions and nothing else.
allow_only() {
    local list="" a
    for a in "$@"; do list+="\"$a\","; done
    world_polkit "polkit.addRule(function(action, subject) {
    if (subject.user != \"vokuser\") return polkit.Result.NOT_HANDLED;
    return [$list].indexOf(action.id) >= 0 ? polkit.Result.YES : polkit.Result.NO;
});"
}

# Every refused call of a plain user: nothing changes, nothing is recorded, the
# daemon's reason is on standard error, and the cache is not flushed.
refused_nm() {
    world_link
    world_nm
    allow_only "$@"
    static_profile A ipv4.dns 198.18.0.10
    up A
    vok --user apply --yes $A $B
    check "apply status" "$rc" 3
    check_has "the daemon's reason" "$err" "(org.freedesktop.NetworkManager."
    check_has "the daemon's words" "$err" "PermissionDenied"
    check_profile A 198.18.0.10 no 198.18.0.10
    vok --user history
    check "history" "$out" "No recorded settings."
}
case_refused_nm_update() { refused_nm; }
# New rules for the running polkitd: nothing allowed any more.
rules_loaded() { grep -c 'Finished loading' "$VOK_WORLD_LOGS/polkitd.log" || true; }
rules_loaded_since() { [ "$(rules_loaded)" -gt "$1" ]; }
allow_only_again() {
    local before
    before=$(rules_loaded)
    printf '%s\n' 'polkit.addRule(function(action, subject) {
    return subject.user == "vokuser" ? polkit.Result.NO : polkit.Result.NOT_HANDLED;
});' > /etc/polkit-1/denied.rules
    mv /etc/polkit-1/denied.rules /etc/polkit-1/rules.d/10-vokworld.rules
    world_wait 50 rules_loaded_since "$before" || world_fail "polkitd did not load the new rules"
}
case_refused_nm_reapply() { refused_nm org.freedesktop.NetworkManager.settings.modify.system; }

refused_resolved() {
    world_link
    plain_link
    world_resolved
    allow_only "$@"
    vok --user apply --yes $A $B
    check "apply status" "$rc" 3
    check_has "the daemon's reason" "$err" "(org.freedesktop.DBus.Error."
    check "link servers" "$(link_dns)" ""
    check "link domains" "$(link_domains)" ""
    vok --user history
    check "history" "$out" "No recorded settings."
    check "cache flushes" "$(cache_flushes)" 0
}
case_refused_resolved_dns() { refused_resolved; }
case_refused_resolved_domains() {
    refused_resolved org.freedesktop.resolve1.set-dns-servers org.freedesktop.resolve1.revert
}

# A restore refused for a plain user: the entry stays, the profile keeps the pair.
case_refused_restore() {
    world_link
    world_nm
    allow_only org.freedesktop.NetworkManager.settings.modify.system org.freedesktop.NetworkManager.network-control
    static_profile A ipv4.dns 198.18.0.10
    up A
    vok --user apply --yes $A $B
    check "apply status" "$rc" 0
    allow_only_again
    vok --user restore 0
    check "restore status" "$rc" 3
    check_has "the daemon's reason" "$err" "(org.freedesktop.NetworkManager."
    check_profile A "$A,$B" yes "$A,$B"
    vok --user history
    check_has "entry kept" "$out" "198.18.0.10"
}

# The plain user may set a link's servers once, and nothing else.
allow_servers_once() {
    world_polkit 'var vokServerCalls = 0;
polkit.addRule(function(action, subject) {
    if (subject.user != "vokuser") return polkit.Result.NOT_HANDLED;
    if (action.id == "org.freedesktop.resolve1.set-dns-servers" && vokServerCalls++ == 0) return polkit.Result.YES;
    return polkit.Result.NO;
});'
}

# The servers are taken, the routing domain and the way back are refused: the link
# keeps the new servers, so that is recorded and said, and can be restored.
case_rollback_refused() {
    world_link
    plain_link
    world_resolved
    allow_servers_once
    vok --user apply --yes $A $B
    check "apply status" "$rc" 3
    check_has "says what the link uses" "$err" "it now uses $A, $B"
    check "link servers" "$(link_dns)" "$A,$B"
    vok --user history
    check_has "recorded" "$out" "自动获取"
    check "no cache flush after the refusal" "$(cache_flushes)" 0
    vok --state-of-user restore --automatic
    check "restore --automatic status" "$rc" 0
    check_has "restore --automatic message" "$out" "uses automatic servers again"
    check "link servers after restore --automatic" "$(link_dns)" ""
    check_soon "cache flushed after restore --automatic" - 1 cache_flushes
    # The entry is done too: the link is automatic already.
    vok --state-of-user restore 0
    check "restore status" "$rc" 0
    check "link servers after restore" "$(link_dns)" ""
}

# The link's servers and search domain set by another program: a refused routing
# domain puts exactly those servers back, and nothing is recorded.
case_rollback_keeps_link_servers() {
    link_set_by_another
    allow_only org.freedesktop.resolve1.set-dns-servers
    vok --user apply --yes $A $B
    check "apply status" "$rc" 3
    check_has "apply message" "$err" "nothing was recorded"
    check "link servers" "$(link_dns)" 198.18.0.10
    check "link domains" "$(link_domains)" corp.example
    vok --user history
    check "history" "$out" "No recorded settings."
    check "cache flushes" "$(cache_flushes)" 0
}

# DNS over TLS: the pair with its certificate name, read back from the daemons, and
# the restore that gives back the setting before it, DNS over TLS mode included.
T1="tls://$A#dns.example" T2="tls://$B#dns.example"
link_tls() { resolvectl dnsovertls vokrd0 | sed 's/^[^:]*: *//; s/ *$//'; }
case_tls_nm() {
    nm_profile_feeding_resolved
    vok apply --yes "$T1" "$T2"
    check "apply status" "$rc" 0
    check "A ipv4.dns" "$(profile_field A ipv4.dns)" "$A#dns.example,$B#dns.example"
    check "A dns-over-tls" "$(profile_field A connection.dns-over-tls)" "2"
    check_soon "resolved after apply" - "$A#dns.example,$B#dns.example" link_dns
    check_soon "resolved DNS over TLS" - "yes" link_tls
    vok measure --json --servers 198.18.0.99 --sites s1.lab.test
    check_has "the current pair shown as DNS over TLS" "$out" "\"secondary\" : \"$T2\""
    vok history
    check_has "recorded" "$out" "198.18.0.10"
    vok restore 0
    check "restore status" "$rc" 0
    check "A ipv4.dns after restore" "$(profile_field A ipv4.dns)" "198.18.0.10"
    check "A dns-over-tls after restore" "$(profile_field A connection.dns-over-tls)" "-1"
    check_soon "resolved after restore" - 198.18.0.10 link_dns
}
case_tls_resolved() {
    world_link
    plain_link
    world_resolved
    vok apply --yes "$T1" "tls://[2001:db8::53]:8853#dns.example"
    check "apply status" "$rc" 0
    check "link servers" "$(link_dns)" "$A#dns.example,[2001:db8::53]:8853#dns.example"
    check "link DNS over TLS" "$(link_tls)" "yes"
    check "link domains" "$(link_domains)" "~."
    vok measure --json --servers 198.18.0.99 --sites s1.lab.test
    check_has "the current primary shown as DNS over TLS" "$out" "\"primary\" : \"$T1\""
    check_has "measured as such" "$out" "\"protocol\" : \"tls\""
    vok restore 0
    check "restore status" "$rc" 0
    check "link servers after restore" "$(link_dns)" ""
    check "link DNS over TLS after restore" "$(link_tls)" "no"
}
case_tls_without_manager() {
    world_link
    plain_link
    echo "nameserver 198.18.0.10" > /etc/resolv.conf
    vok apply --yes "$T1" "$T2"
    check "apply status" "$rc" 3
    check_has "the reason" "$err" "resolv.conf cannot hold it"
    check "resolv.conf" "$(cat /etc/resolv.conf)" "nameserver 198.18.0.10"
    vok history
    check "history" "$out" "No recorded settings."
    vok apply --yes "https://dns.example/dns-query@$A"
    check "DNS over HTTPS apply status" "$rc" 3
    check_has "DNS over HTTPS is measured only" "$err" "measured only"
}

# IPv6 servers: a pair of one IPv6 and one IPv4 server as resolved's link servers, and
# the way back.
case_ipv6_resolved() {
    world_link
    plain_link
    world_resolved
    vok apply --yes 2001:db8::53 "$A"
    check "apply status" "$rc" 0
    check "link servers" "$(link_dns)" "2001:db8::53,$A"
    check "link domains" "$(link_domains)" "~."
    vok restore 0
    check "restore status" "$rc" 0
    check "link servers after restore" "$(link_dns)" ""
}
# A pair of one IPv6 and one IPv4 server on a profile with IPv6 on the link: each in
# its family's DNS, and the restore gives both families back exactly.
device_dns6() { nmcli -g IP6.DNS device show vokrd0 | sed 's/ | /,/g; s/\\:/:/g'; }
case_ipv6_nm() {
    world_link
    world_nm
    nmcli connection add type ethernet ifname vokrd0 con-name A ipv6.method manual ipv6.addresses fd00::2/64 ipv6.dns fd00::10 \
        ipv4.method manual ipv4.addresses 198.18.0.2/24 ipv4.gateway 198.18.0.1 ipv4.dns 198.18.0.10 >/dev/null
    up A
    check_soon "device IPv6 DNS before" - fd00::10 device_dns6
    vok apply --yes 2001:db8::53 "$A"
    check "apply status" "$rc" 0
    check_has "apply says what is in effect" "$out" "now uses"
    check_has "apply says the IPv6 server is in effect" "$out" "2001:db8::53"
    check_profile A "$A" yes "$A"
    check "A ipv6.dns" "$(profile_field A ipv6.dns)" 2001:db8::53
    check "A ipv6.ignore-auto-dns" "$(profile_field A ipv6.ignore-auto-dns)" yes
    check_soon "device IPv6 DNS" - 2001:db8::53 device_dns6
    vok restore 0
    check "restore status" "$rc" 0
    check_profile A 198.18.0.10 no 198.18.0.10
    check "A ipv6.dns after restore" "$(profile_field A ipv6.dns)" fd00::10
    check "A ipv6.ignore-auto-dns after restore" "$(profile_field A ipv6.ignore-auto-dns)" no
    check_soon "device IPv6 DNS after restore" - fd00::10 device_dns6
    vok history
    check "history after restore" "$out" "No recorded settings."
}
# A profile with IPv6 disabled cannot use an IPv6 server: refused, nothing written.
case_ipv6_nm_disabled() {
    nm_profile_feeding_resolved
    vok apply --yes 2001:db8::53 "$A"
    check "apply status" "$rc" 3
    check_has "the reason" "$err" "IPv6 disabled (ipv6.method)"
    check "A ipv4.dns" "$(profile_field A ipv4.dns)" "198.18.0.10"
    check "A ipv4.ignore-auto-dns" "$(profile_field A ipv4.ignore-auto-dns)" no
    check "A ipv6.dns" "$(profile_field A ipv6.dns)" ""
    vok history
    check "history" "$out" "No recorded settings."
}

declare -F "case_$case" >/dev/null || { echo "no such case: $case" >&2; exit 1; }
"case_$case"
# Whatever the case did, each history it touched still decodes whole: listed as JSON, and
# no damaged copy set aside.
for state in /run/state-root /run/state-user; do
    [ -f "$state/VokDnsOpt/OptimizeRecord.dat" ] || continue
    if [ "$state" = /run/state-user ]; then vok --state-of-user history --json; else vok history --json; fi
    check "history of $state decodes" "$rc/$(jq -r '.entries | type' <<<"$out" 2>/dev/null)" "0/array"
    check "nothing set aside in $state" "$(cd "$state/VokDnsOpt" && ls OptimizeRecord.dat.bad* 2>/dev/null)" ""
done
if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi

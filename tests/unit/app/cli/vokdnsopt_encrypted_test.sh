#!/usr/bin/env bash
# The built vokdnsopt against the demo lab's unbound in a private network namespace:
# IPv6, DNS over TLS and DNS over HTTPS servers measured from their texts, their
# protocol and set-up time in the JSON and CSV, the adapter's IPv6 server in
# resolv.conf measured as a current one, malformed texts refused before any traffic,
# and a DNS over HTTPS pair refused for applying with the reason.
#   vokdnsopt_encrypted_test.sh LAB_PROGRAM VOKDNSOPT
# Exit status 77 (skipped) without a private namespace or without unbound.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${1:-}" != --inside ]; then
    lab_program=$1 vokdnsopt=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    status=0
    "$here/../../../lab/in_lab_netns.sh" "$lab_program" "$work" --encrypted -- "$0" --inside "$vokdnsopt" "$work" ||
        status=$?
    # The lab cannot start without unbound: a skip, as without a namespace.
    if [ $status -ne 0 ] && [ $status -ne 77 ] && ! grep -q '^tls_ca_file' "$work/lab.conf" 2>/dev/null; then
        echo "the lab's unbound did not start (scripts/fetch-peers unpacks it): skipped"
        exit 77
    fi
    exit $status
fi
vokdnsopt=$2 work=$3

tls4='tls://127.0.0.53#dns.lab.test'
tls6='tls://[2001:db8::53]#dns.lab.test'
doh4='https://dns.lab.test/dns-query@127.0.0.53'
doh6='https://dns.lab.test/dns-query@[2001:db8::53]'
udp6='[2001:db8::53]:53'
servers="$tls4,$tls6,$doh4,$doh6,$udp6"

"$vokdnsopt" measure --json --servers "$servers" >"$work/out.json" 2>"$work/err" || fail "measure: $(cat "$work/err")"
python3 - "$work/out.json" <<'PY' || fail "the JSON report"
import json, sys
doc = json.load(open(sys.argv[1]))
rows = doc["rows"]
want = {
    "tls://127.0.0.53#dns.lab.test": "tls",
    "tls://[2001:db8::53]#dns.lab.test": "tls",
    "https://dns.lab.test/dns-query@127.0.0.53": "https",
    "https://dns.lab.test/dns-query@[2001:db8::53]": "https",
    "[2001:db8::53]:53": "udp",
    "2001:db8::53": "udp",  # the adapter's IPv6 server from resolv.conf, a current row
}
seen = {r["address"]: r for r in rows}
for address, protocol in want.items():
    r = seen.get(address)
    assert r, "no row for " + address
    assert r["protocol"] == protocol, (address, r["protocol"])
    assert r["measured"] and len(r["sites"]) == 6, address
    assert all(not s["resolveFailed"] and not s["accessFailed"] for s in r["sites"]), (address, r["sites"])
    assert (r["handshakeMs"] is not None) == (protocol != "udp"), (address, r["handshakeMs"])
    assert r["error"] is None, (address, r["error"])
    if protocol != "udp":
        assert 0 < r["handshakeMs"] < 1000, (address, r["handshakeMs"])
assert seen["2001:db8::53"]["current"], "the IPv6 server is a current one"
assert doc["current"]["secondary"] == "2001:db8::53", doc["current"]
print("json ok")
PY

"$vokdnsopt" measure --csv --no-current --servers "$tls4,$doh6" >"$work/out.csv" || fail "measure --csv"
python3 - "$work/out.csv" <<'PY' || fail "the CSV report"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert len(rows) == 14, len(rows)  # per server one line over all sites and one per site
assert {r["protocol"] for r in rows} == {"tls", "https"}, rows
assert all(float(r["handshake_ms"]) > 0 for r in rows), rows
print("csv ok")
PY

# Malformed texts: a usage error with the reason, before any measurement.
for bad in 'tls://127.0.0.53' 'https://dns.lab.test/dns-query' '[2001:db8::53' 'tls://127.0.0.53:0#dns.lab.test'; do
    status=0
    "$vokdnsopt" measure --servers "$tls4,$bad" >"$work/out" 2>"$work/err" || status=$?
    [ $status -eq 2 ] || fail "'$bad' ended with $status, not 2"
    grep -q -- '--servers: ' "$work/err" || fail "no reason for '$bad': $(cat "$work/err")"
done
[ ! -s "$work/out" ] || fail "a refused list printed a report"

# A recommended DNS over HTTPS pair is measured, not applied.
status=0
"$vokdnsopt" measure --no-current --apply --yes --servers "$doh4,$doh6" >"$work/out" 2>"$work/err" || status=$?
[ $status -eq 3 ] || fail "applying a DNS over HTTPS pair ended with $status, not 3"
grep -q 'DNS over HTTPS.*measured only' "$work/err" || fail "no reason for the refused apply: $(cat "$work/err")"
grep -q '2001:db8::53' "$VOKDNSOPT_ROOT/etc/resolv.conf" || fail "resolv.conf was changed"
echo "vokdnsopt encrypted: ok"

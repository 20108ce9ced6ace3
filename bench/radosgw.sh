#!/usr/bin/env bash
# A one-node Ceph cluster with the RADOS gateway on loopback, as an optional
# object-storage server for the benchmarks (bench/s3_compare.sh). Never used
# by the tests. Installs Debian's ceph-mon, ceph-osd and radosgw when they are
# missing (tens of packages).
#
#   bench/radosgw.sh start DIR   makes the cluster in DIR (a fresh folder),
#                                starts it, creates a user and the bucket
#                                "bench", and writes DIR/env with
#                                RGW_ENDPOINT, RGW_AK and RGW_SK
#   bench/radosgw.sh stop DIR    stops the daemons and removes DIR
#
# One monitor, one OSD and one gateway, no manager, no authentication between
# the daemons (they listen on 127.0.0.1 only). The OSD keeps its objects in a
# BlueStore of RGW_STORE_GIB GiB (default 6) in a sparse file in DIR: a DIR
# under /dev/shm keeps a busy disk out of the figures and bounds the memory
# the store takes to that size (bench/s3_compare.sh of 1 GiB needs about 5:
# the object read, the tool's, one upload on its way and one not yet
# collected; at 4 the OSD ends with ENOSPC). RGW_OBJECTSTORE=memstore keeps
# the objects in the OSD's own memory instead, without a bound. The OSD runs
# with its memory target at the floor Ceph allows (896 MiB).
set -Eeuo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
CMD="$1"
DIR="$2"

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

kill_daemons() {
  for pidfile in "$DIR"/run/*.pid; do
    [ -f "$pidfile" ] || continue
    local pid
    pid="$(cat "$pidfile")"
    kill "$pid" 2>/dev/null || true
  done
  for pidfile in "$DIR"/run/*.pid; do
    [ -f "$pidfile" ] || continue
    local pid n=0
    pid="$(cat "$pidfile")"
    while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    kill -9 "$pid" 2>/dev/null || true
  done
}

stop() {
  kill_daemons
  rm -rf "$DIR"
}

install_packages() {
  local missing=()
  for tool in ceph-mon ceph-osd radosgw radosgw-admin monmaptool ceph-authtool ceph; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "installing ceph-mon, ceph-osd, radosgw (missing: ${missing[*]})" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    ceph-mon ceph-osd ceph-common radosgw >/dev/null
}

# Waits until a command succeeds (up to the given seconds).
wait_for() {
  local secs="$1"; shift
  local n=0
  until "$@" >/dev/null 2>&1; do
    n=$((n + 1))
    if [ $n -gt $((secs * 5)) ]; then
      echo "timed out waiting for: $*" >&2
      return 1
    fi
    sleep 0.2
  done
}

start() {
  if [ -e "$DIR" ] && [ -n "$(ls -A "$DIR" 2>/dev/null)" ]; then
    echo "$DIR exists and is not empty" >&2
    exit 2
  fi
  install_packages
  mkdir -p "$DIR"/{run,log,mon/a,osd/0,rgw}
  DIR="$(cd "$DIR" && pwd)"
  trap 'echo "radosgw.sh: the cluster did not start; logs in $DIR/log" >&2; kill_daemons' ERR
  local fsid mon_port rgw_port store objectstore
  fsid="$(cat /proc/sys/kernel/random/uuid)"
  mon_port="$(free_port)"
  rgw_port="$(free_port)"
  store="${RGW_STORE_GIB:-6}"
  objectstore="${RGW_OBJECTSTORE:-bluestore}"
  local conf="$DIR/ceph.conf"
  cat >"$conf" <<EOF
[global]
fsid = $fsid
mon initial members = a
mon host = [v2:127.0.0.1:$mon_port]
public network = 127.0.0.0/8
auth cluster required = none
auth service required = none
auth client required = none
auth allow insecure global id reclaim = false
ms mon client mode = crc
ms client mode = crc
ms mon service mode = crc
ms service mode = crc
ms mon cluster mode = crc
ms cluster mode = crc
run dir = $DIR/run
admin socket = $DIR/run/\$name.asok
pid file = $DIR/run/\$name.pid
log file = $DIR/log/\$name.log
keyring = $DIR/keyring
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon allow pool delete = true
mon max pg per osd = 1000
mon warn on pool no redundancy = false
mon data avail warn = 5
ms bind ipv6 = false
mon memory target = 268435456
rocksdb cache size = 67108864
[mon.a]
mon data = $DIR/mon/a
[osd.0]
osd data = $DIR/osd/0
osd objectstore = $objectstore
memstore device bytes = $((store * 1073741824))
bluestore block path = $DIR/osd/block.0
bluestore block create = true
bluestore block size = $((store * 1073741824))
# Small caches: the OSD's memory target at its floor (without one it has
# taken 10 GB here), the monitor's and the gateway's kept small too.
osd memory target = 939524096
osd memory cache min = 134217728
osd memory base = 402653184
bluestore cache autotune = true
bluestore cache size = 268435456
# A slow disk makes requests slow, not the OSD give up.
osd op thread timeout = 120
osd op thread suicide timeout = 3600
[client.rgw.a]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw data = $DIR/rgw
rgw dns name = localhost
rgw enable usage log = false
rgw thread pool size = 64
# Overwritten and deleted objects are freed within seconds, not hours.
rgw gc obj min wait = 5
rgw gc processor period = 5
rgw gc processor max time = 5
EOF
  ceph-authtool --create-keyring "$DIR/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$mon_port]" --fsid "$fsid" "$DIR/monmap" >/dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$DIR/monmap" --keyring "$DIR/keyring"
  ceph-mon -c "$conf" -i a 2>>"$DIR/log/daemons.err"
  wait_for 30 ceph -c "$conf" --connect-timeout 5 mon stat

  local osd_uuid id
  osd_uuid="$(cat /proc/sys/kernel/random/uuid)"
  id="$(ceph -c "$conf" osd new "$osd_uuid")"
  [ "$id" = 0 ] || { echo "unexpected OSD id $id" >&2; exit 1; }
  ceph-osd -c "$conf" -i 0 --mkfs --osd-uuid "$osd_uuid" >"$DIR/log/osd-mkfs.out" 2>&1 ||
    { tail -5 "$DIR/log/osd-mkfs.out" >&2; false; }
  ceph -c "$conf" osd crush add-bucket localhost host >/dev/null 2>&1
  ceph -c "$conf" osd crush move localhost root=default >/dev/null 2>&1
  ceph -c "$conf" osd crush add osd.0 1.0 host=localhost >/dev/null 2>&1
  ceph-osd -c "$conf" -i 0 2>>"$DIR/log/daemons.err"
  wait_for 60 sh -c "ceph -c '$conf' osd stat | grep -q '1 up'"

  radosgw -c "$conf" -n client.rgw.a 2>>"$DIR/log/daemons.err"
  wait_for 120 curl -sf "http://127.0.0.1:$rgw_port/"
  local ak sk
  ak="BENCH$(openssl rand -hex 8 | tr a-f A-F)"
  sk="$(openssl rand -hex 20)"
  radosgw-admin -c "$conf" user create --uid=bench --display-name=bench --access-key="$ak" --secret="$sk" >/dev/null
  curl -sf -X PUT -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" --aws-sigv4 "aws:amz:us-east-1:s3" --user "$ak:$sk" "http://127.0.0.1:$rgw_port/bench" >/dev/null
  umask 077
  cat >"$DIR/env" <<EOF
RGW_ENDPOINT=127.0.0.1:$rgw_port
RGW_AK=$ak
RGW_SK=$sk
EOF
  trap - ERR
  echo "radosgw on 127.0.0.1:$rgw_port ($objectstore); settings in $DIR/env"
}

case "$CMD" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac

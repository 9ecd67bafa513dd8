#!/usr/bin/env bash
# A private one-machine Slurm cluster (Debian's slurm-wlm): munged, slurmctld and slurmd
# on 127.0.0.1 with ports of their own, everything in one state folder; no systemd, no
# cgroups (proctrack/linuxproc, task/none). Nothing of a cluster the machine may belong
# to is touched: the commands find this one through SLURM_CONF.
#
#   eval "$(scripts/slurm-cluster.sh start)"   starts one; prints export lines for
#                     SLURM_CONF and SONOVERT_SLURM_DIR
#   scripts/slurm-cluster.sh stop DIR          stops it and removes DIR
#
# The node has the machine's cores; jobs run as the user who started the cluster.
set -euo pipefail

MARKER=.sonovert-slurm-cluster
START_TIMEOUT=${SONOVERT_SLURM_TIMEOUT:-30}   # seconds

die() { echo "slurm-cluster.sh: $*" >&2; exit 1; }

# A TCP port nothing listens on, from a range the system does not hand out itself.
free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$(( 20000 + RANDOM % 10000 ))
    if ! ss -Htln "sport = :$port" | grep -q .; then echo "$port"; return 0; fi
  done
  return 1
}

start() {
  for tool in munged slurmctld slurmd sinfo ss; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || die "$tool is missing (apt-get install slurm-wlm munge iproute2)"
  done
  local dir node cpus ctld_port d_port user
  dir=$(mktemp -d "${TMPDIR:-/tmp}/sonovert-slurm.XXXXXX")
  touch "$dir/$MARKER"
  mkdir -p "$dir/state" "$dir/spool"
  node=$(hostname -s)
  cpus=$(nproc)
  user=$(id -un)
  ctld_port=$(free_port) || die "no free port"
  d_port=$(free_port) || die "no free port"
  [ "$d_port" != "$ctld_port" ] || d_port=$((ctld_port + 1))

  # munged refuses a key that others may read.
  head -c 1024 /dev/urandom >"$dir/munge.key"
  chmod 400 "$dir/munge.key"
  /usr/sbin/munged -f --socket="$dir/munge.sock" --key-file="$dir/munge.key" --log-file="$dir/munged.log" \
    --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed" || die "munged did not start: $(tail -3 "$dir/munged.log" 2>/dev/null)"

  cat >"$dir/slurm.conf" <<CONF
ClusterName=sonovert
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
AuthType=auth/munge
AuthInfo=socket=$dir/munge.sock
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmUser=$user
SlurmdUser=$user
MailProg=/bin/true
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  setsid slurmctld -D -i -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 </dev/null &
  echo $! >"$dir/slurmctld.daemon"
  setsid slurmd -D -f "$SLURM_CONF" >"$dir/slurmd.out" 2>&1 </dev/null &
  echo $! >"$dir/slurmd.daemon"
  local waited=0
  until sinfo -h -o '%T' 2>/dev/null | grep -q '^idle'; do
    sleep 0.5
    waited=$((waited + 1))
    if [ "$waited" -ge $((START_TIMEOUT * 2)) ]; then
      echo "slurm-cluster.sh: the node did not come up: $(tail -3 "$dir/slurmctld.log" "$dir/slurmd.log" 2>/dev/null)" >&2
      stop "$dir"
      exit 1
    fi
  done
  echo "export SLURM_CONF=$dir/slurm.conf"
  echo "export SONOVERT_SLURM_DIR=$dir"
}

stop() {
  local dir=$1
  [ -f "$dir/$MARKER" ] || die "$dir is not a cluster of ours"
  export SLURM_CONF="$dir/slurm.conf"
  scancel --quiet --user="$(id -un)" 2>/dev/null || true
  for daemon in slurmd slurmctld; do
    if [ -f "$dir/$daemon.daemon" ]; then
      local pid
      pid=$(cat "$dir/$daemon.daemon")
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  /usr/sbin/munged -s --socket="$dir/munge.sock" >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) [ -n "${2:-}" ] || die "stop needs the cluster's folder"; stop "$2" ;;
  *) die "usage: $0 start | stop DIR" ;;
esac

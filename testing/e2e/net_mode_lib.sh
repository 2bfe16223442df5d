# Where the online match test's two programs meet, sourced by its script. The mode is one of
#   loopback   both in this namespace, bound to 127.0.0.1;
#   forged     loopback, with a hostile listener on the loopback interface that sends every game
#              datagram again as its sender, unchanged and with one bit flipped
#              (zqr_datagram_forger, its path in ZQR_DATAGRAM_FORGER);
#   plain      each in its own namespace of a pair made by zqr_netns_run, bound to its address;
#   impaired   the same over a link that loses 5% of the UDP datagrams each side receives and
#              holds each 50 ms each way (the pair's runner is given --loss 5 --delay 50);
#   cut        the plain pair, whose link is taken down once both programs have applied 600
#              match frames; the watchdog then breaks the match off on both sides.
# The namespace modes read the pair from zqr_netns_run's environment (ZQR_NETNS_A/_B, their
# addresses and link ends); the host runs in A, the other console in B. The session folder is
# an ordinary folder, shared by the two namespaces.

net_watchdog_text="match broken off by the watchdog"
net_cut_frames=600

# Checks the mode and that a namespace mode runs beside a pair. Prints why and fails otherwise.
net_mode_setup() {  # mode
  net_mode=$1
  case "$net_mode" in
    loopback) return 0 ;;
    forged)
      [ -x "${ZQR_DATAGRAM_FORGER:-}" ] || { echo "the forged run needs ZQR_DATAGRAM_FORGER, the forger's path"; return 1; }
      return 0
      ;;
    plain | impaired | cut) ;;
    *) echo "unknown mode '$net_mode' (loopback, forged, plain, impaired or cut)"; return 1 ;;
  esac
  local v
  for v in ZQR_NETNS_A ZQR_NETNS_B ZQR_NETNS_ADDR_A ZQR_NETNS_ADDR_B ZQR_NETNS_LINK_A ZQR_NETNS_LINK_B; do
    [ -n "${!v:-}" ] || { echo "the $net_mode run needs a namespace pair: run it under zqr_netns_run ($v is not set)"; return 1; }
  done
}

# The namespace of a side (host or join).
net_namespace() {  # side
  [ "$1" = host ] && echo "$ZQR_NETNS_A" || echo "$ZQR_NETNS_B"
}

# The address a side's program binds.
net_addr() {  # side
  if [ "$net_mode" = loopback ] || [ "$net_mode" = forged ]; then
    echo 127.0.0.1
  elif [ "$1" = host ]; then
    echo "$ZQR_NETNS_ADDR_A"
  else
    echo "$ZQR_NETNS_ADDR_B"
  fi
}

# Runs the command in the side's namespace by replacing the calling shell: call it in the
# background (`net_exec side cmd... &`), so that $! is the command's own process id.
net_exec() {  # side, command...
  local side=$1
  shift
  if [ "$net_mode" = loopback ] || [ "$net_mode" = forged ]; then
    exec "$@"
  fi
  exec ip netns exec "$(net_namespace "$side")" "$@"
}

# The log text after which a side's pad script ends the program: the 1,200th applied frame, or
# in the cut run the watchdog's break-off.
net_end_text() {
  [ "$net_mode" = cut ] && echo "$net_watchdog_text" || echo "1200 match frames applied"
}

# In the cut run: once both logs count 600 applied match frames, takes both ends of the link down
# and writes the moment to the marker file. Ends by itself when either program ends first. Call
# it in the background.
net_cut_watch() {  # host log, join log, marker file, host pid, join pid
  local host_log=$1 join_log=$2 marker=$3 host_pid=$4 join_pid=$5
  local pattern="(^|[^0-9])$net_cut_frames match frames applied"
  # The logs may not exist yet when the watch starts.
  while kill -0 "$host_pid" 2>/dev/null && kill -0 "$join_pid" 2>/dev/null; do
    if grep -Eqs "$pattern" "$host_log" && grep -Eqs "$pattern" "$join_log"; then
      ip -n "$ZQR_NETNS_A" link set "$ZQR_NETNS_LINK_A" down
      ip -n "$ZQR_NETNS_B" link set "$ZQR_NETNS_LINK_B" down
      echo "link cut after $net_cut_frames match frames on both sides" >"$marker"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The cut run's outcome: the link was cut, each side logged the watchdog's break-off, and the two
# applied-input logs agree over their common length, which holds at least the 600 frames and the
# work-RAM digest before the cut. Prints what is wrong; fails if anything is.
net_check_cut() {  # marker file, host log, join log, host input log, join input log
  local marker=$1 host_log=$2 join_log=$3 host_inputs=$4 join_inputs=$5 status=0
  [ -f "$marker" ] || { echo "the link was never cut (600 match frames were not applied on both sides)" >&2; status=1; }
  local side log
  for side in host join; do
    log=$host_log
    [ $side = join ] && log=$join_log
    grep -q "$net_watchdog_text" "$log" || { echo "$side: no break-off by the watchdog was logged" >&2; status=1; }
  done
  local host_lines join_lines common
  host_lines=$(wc -l <"$host_inputs" 2>/dev/null || echo 0)
  join_lines=$(wc -l <"$join_inputs" 2>/dev/null || echo 0)
  common=$((host_lines < join_lines ? host_lines : join_lines))
  if ! cmp -s <(head -n "$common" "$host_inputs") <(head -n "$common" "$join_inputs"); then
    echo "the applied-input logs differ within their first $common lines" >&2
    diff <(head -n "$common" "$host_inputs") <(head -n "$common" "$join_inputs") | head -20 >&2
    status=1
  fi
  local frames digests
  frames=$(head -n "$common" "$host_inputs" | grep -vc -e '^ram ' -e '^#')
  digests=$(head -n "$common" "$host_inputs" | grep -c '^ram ')
  [ "$frames" -ge "$net_cut_frames" ] && [ "$digests" -ge 1 ] || {
    echo "the logs agree over $frames frames and $digests work-RAM digests; at least $net_cut_frames and 1 expected" >&2
    status=1
  }
  return $status
}

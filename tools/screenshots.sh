#!/usr/bin/env bash
# Takes the README's pictures of the real program under a private X server with a window
# manager (gui-shot): the splash, the composer with a message opened from the command
# line, the File menu's icons, the print dialog on a machine without a printer, a send to
# a local mail sink with its Send Results, and each tab of the main window at the size of
# the first start. The pictures go to docs/.
#
#   tools/screenshots.sh [BUILD_DIR]      (default: build; needs flockpost and recbox built)
#
# GUI_SHOT names the gui-shot tool (Xvfb, openbox and a screenshot; default: gui-shot on PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shot=${GUI_SHOT:-gui-shot}
out=docs
[ -x "$build/bin/flockpost" ] && [ -x "$build/bin/recbox" ] || {
  echo "screenshots: build flockpost and recbox in $build first" >&2; exit 2; }

work=$(mktemp -d)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
home="$work/home"; mkdir -p "$home"

# A mail sink on a loopback port of the system's choosing, read off its socket.
sink="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
"$sink" -u nobody 127.0.0.1:0 16 >/dev/null 2>&1 & sink_pid=$!
port=$(/usr/bin/python3 "$(dirname "$0")/../mail/tests/servers/ready.py" socket "$sink_pid") || {
  echo "screenshots: smtp-sink did not start" >&2; exit 2; }

printf '[Startup]\r\nWelcome=-1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nGroupLet Size=25\r\n[Client Setup]\r\nEmail Address=news@corvane-outfitters.example\r\nReal Name=Corvane Outfitters\r\n' "$port" >"$home/ew.dat"

# Three groups of recipients.
people() {
  printf 'FirstName,LastName,EmailAddress,City\n'
  local first=(Ann Bruno Chloe Dmitri Emma Farid Grace Hiro Ines Jonas Kofi Lena)
  local last=(Lee Costa Martin Ivanov Schulz Haddad ONeill Tanaka Silva Berg Mensah Novak)
  local i
  for ((i = 0; i < $1; i++)); do
    printf '%s,%s,%s.%s%d@example.org,Leeds\n' "${first[i % 12]}" "${last[(i * 5) % 12]}" \
      "${first[i % 12],,}" "${last[(i * 5) % 12],,}" "$i"
  done
}
people 48 | "$build/bin/recbox" load "$home/Spring Customers.gdb" --create-group >/dev/null
people 12 | "$build/bin/recbox" load "$home/Partners.gdb" --create-group >/dev/null
people 0 | "$build/bin/recbox" load "$home/Press.gdb" --create-group >/dev/null

printf 'Spring Customers.gdb\r\nPartners.gdb\r\nPress.gdb\r\n' >"$home/groups.lst"

# The message opened from the command line, written as the composer writes it.
msg="$work/Spring offer.fkx"
now=$(date '+%m/%d/%Y %H:%M:%S')
body='Dear !*FIRST_NAME*!,\r\n\r\nour spring collection has arrived, and as one of our regular customers you get\r\n15%% off everything until the end of April.\r\n\r\nShow this e-mail in the shop or use the code SPRING-!*USERNAME*! online.\r\n\r\nKind regards,\r\nThe team at Corvane Outfitters\r\n'
printf "; \r\n; Corvane Flockpost Message\r\n; Date created: %s\r\n;\r\nATTACHMENTS: \r\nGROUP: Spring Customers\r\nDATE: %s\r\nSUBJECT: Spring offer for !*FIRST_NAME*!\r\nPRIORITY: 1\r\nHTML: \r\nMESSAGE: ${body}ALTMESSAGE: ${body}\r\n\r\n" "$now" "$now" >"$msg"

export FLOCKPOST_HOME="$home"
# Steps, each followed by a picture: the splash; the composer; the File menu; the print
# dialog; Prepare to Send; its Send and the Send Results; then the other two tabs (the
# window is centred on the 1280 x 900 screen, so the tabs are at fixed places).
"$shot" "$work/s.png" --wait 0.6 \
  --keys "sleep 0.1" \
  --keys "sleep 4" \
  --keys "key alt+f" \
  --keys "key p sleep 1" \
  --keys "key Escape sleep 0.5 key alt+f sleep 0.5 key d sleep 1.5" \
  --keys "key alt+s sleep 6" \
  --keys "key Escape sleep 2 mousemove 371 253 click 1" \
  --keys "mousemove 483 253 click 1" \
  -- "$build/bin/flockpost" "$msg"
# A program that did not come up leaves black pictures: say why instead of keeping them.
if [ "$(stat -c %s "$work/s.png")" -lt 5000 ]; then
  echo "screenshots: the program did not show; its output:" >&2
  cat "$work/s.log" >&2
  exit 1
fi
cp "$work/s-1.png" "$out/splash.png"
cp "$work/s-2.png" "$out/main-edit-message.png"
cp "$work/s-3.png" "$out/menu-icons.png"
cp "$work/s-4.png" "$out/print-to-pdf.png"
cp "$work/s-5.png" "$out/prepare-dialog-desktop.png"
cp "$work/s-6.png" "$out/send-results-desktop.png"
cp "$work/s-7.png" "$out/main-group-setup.png"
cp "$work/s-8.png" "$out/main-message-history.png"
# The Bounces and Unsubscribes window after a check of a mailbox of typical messages.
if [ -x "$build/bin/bounces_screenshot" ]; then
  "$shot" "$work/b.png" --wait 3 --size 1000x640 -- "$build/bin/bounces_screenshot" >/dev/null
  convert "$work/b.png" -crop 962x566+9+0 +repage "$out/bounces-report.png"
fi
# The Send Results window of a run whose journal holds passing failures, the pointer on
# "Resend to failed..." so its tip names how many it mails again.
if [ -x "$build/bin/sendrun_results_screenshot" ]; then
  "$shot" "$work/r.png" --wait 3 --size 800x600 --keys "mousemove 454 447 sleep 2" \
    -- "$build/bin/sendrun_results_screenshot" >/dev/null
  convert "$work/r-1.png" -crop 612x458+0+28 +repage "$out/send-results-resend.png"
fi
echo "screenshots: docs/splash.png ... docs/main-message-history.png, docs/bounces-report.png," \
  "docs/send-results-resend.png"

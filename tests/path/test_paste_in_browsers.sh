# shellcheck shell=bash
# The path users take: the dialog's Copy, the clipboard, a real browser, the website's receipt.
source "$TEST_ROOT/tests/path/lib.sh"

test_copy_button_then_paste_in_chromium() {
  local expected shown
  expected=$(facts_machine_line)
  start_machinedata "$DIALOG_TITLE"
  shown=$(control_field "$DIALOG_TITLE" 1002 ansi)
  copy_with_the_button
  paste_in_chromium_and_check "$PREFIX_NAME-chromium" "$ARTIFACTS/$PREFIX_NAME-chromium.png" \
    "$expected"
  expect_eq "$PASTED_HEX" "$(shown_as "$shown" UTF-8)" "text Chromium pasted"
  click_control 2
  finish_machinedata
}

test_select_all_and_copy_by_hand_then_paste_in_chromium() {
  local expected shown
  expected=$(facts_machine_line)
  start_machinedata "$DIALOG_TITLE"
  driver set-clipboard "before"
  shown=$(control_field "$DIALOG_TITLE" 1002 ansi)
  click_control 1002
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.2
  xdotool key ctrl+c
  sleep 0.5
  expect_eq "$(clipboard_field text)" "$shown" "clipboard after Ctrl+A, Ctrl+C"
  paste_in_chromium_and_check "$PREFIX_NAME-by-hand" "$ARTIFACTS/$PREFIX_NAME-by-hand-chromium.png" \
    "$expected"
  expect_eq "$PASTED_HEX" "$(shown_as "$shown" UTF-8)" "text Chromium pasted"
  click_control 2
  finish_machinedata
}

# Firefox has no driver here: real keys alone. The text area has the focus when the page opens.
test_copy_button_then_paste_in_firefox() {
  local expected profile window title reference=$PREFIX_NAME-firefox
  local sent_title answered_title
  case $PAGE_LANGUAGE in
    pl) sent_title='Wyślij dane komputera' answered_title='Dane komputera otrzymane' ;;
    *) sent_title='Send your machine data' answered_title='Machine data received' ;;
  esac
  expected=$(facts_machine_line)
  start_machinedata "$DIALOG_TITLE"
  copy_with_the_button
  profile=$(mktemp -d "$WORK_DIR/firefox-profile.XXXXXX")
  cat >"$profile/user.js" <<PREFS
user_pref("intl.accept_languages", "$PAGE_LANGUAGE");
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.update.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
PREFS
  firefox-esr --no-remote --profile "$profile" --width 1000 --height 900 "$WEBSITE_URL" \
    >"$WORK_DIR/firefox.log" 2>&1 &
  firefox_pid=$!
  trap 'kill $firefox_pid 2>/dev/null; wait $firefox_pid 2>/dev/null || true' EXIT
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "^$sent_title" 2>/dev/null | head -n 1) || true
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || fail "no Firefox window titled [$sent_title]"
  sleep 1
  xdotool windowfocus --sync "$window"
  # Now and then Wine's clipboard leaves a request unanswered until another request reaches it, and
  # nothing is pasted: the clipboard's targets are asked for now and then meanwhile. When nothing
  # was pasted, the page refuses to send the empty text area and gives it the focus again, and the
  # keys are pressed anew.
  (while :; do timeout 2 xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1; sleep 0.3; done) &
  nudger_pid=$!
  trap 'kill $firefox_pid $nudger_pid 2>/dev/null; wait $firefox_pid 2>/dev/null || true' EXIT
  local attempt
  for attempt in 1 2 3; do
    xdotool key ctrl+v
    sleep 0.5
    xdotool key Tab ctrl+a
    xdotool type --delay 20 "$reference"
    xdotool key Tab Return
    for _ in $(seq 100); do
      title=$(xdotool getwindowname "$window")
      [[ "$title" == "$answered_title"* ]] && break 2
      sleep 0.1
    done
    echo "Firefox did not send the page (attempt $attempt)" >&2
  done
  kill "$nudger_pid"
  sleep 1
  import -window "$window" "$ARTIFACTS/$PREFIX_NAME-firefox.png"
  expect_contains "$title" "$answered_title" "title of the answered page"
  local stored
  stored=$(stored_receipt_by_reference "$reference")
  expect_eq "$(field_of line <<<"$stored")" "$expected" "line in the store"
  kill "$firefox_pid"
  wait "$firefox_pid" || true
  trap - EXIT
  click_control 2
  finish_machinedata
}

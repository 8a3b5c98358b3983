#!/bin/sh
# The voice speech-dispatcher speaks with in the screen reader test: it
# writes down each utterance as it begins and, after a time that grows with
# its length, as it ends. Speech cut off (the dispatcher kills the voice)
# has no end line. Usage: screen_reader_voice.sh LOG TEXT
log=$1
shift
text=$(printf '%s' "$*" | tr '\n\t' '  ')
printf 'begin\t%s\t%s\n' "$(date +%s%3N)" "$text" >>"$log"
chars=$(printf '%s' "$text" | wc -m)
sleep "$(awk -v n="$chars" 'BEGIN { printf "%.3f", 0.2 + 0.04 * n }')"
printf 'end\t%s\t%s\n' "$(date +%s%3N)" "$text" >>"$log"

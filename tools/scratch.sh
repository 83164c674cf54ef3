# shellcheck shell=sh
# Sourced by the scripts that keep temporary files: $scratch is a new
# temporary directory, removed when the script exits, and also on SIGINT,
# SIGTERM and SIGHUP, after which the script dies of that signal, so that a
# calling loop stops.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for signal in INT TERM HUP; do
	# shellcheck disable=SC2064 # the signal's name is the trap's, now
	trap "rm -rf \"\$scratch\"; trap - EXIT $signal; kill -s $signal \$\$" "$signal"
done

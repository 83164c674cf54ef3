# shellcheck shell=bash
# What the steps of .ci/run share; each step sources it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
CI_OUT=${CI_OUT:-$PWD/build-ci}
mkdir -p "$CI_OUT"
release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)

# need PACKAGE...: installs the checkers that a step uses, where missing.  A
# package that was removed but left its configuration files is known to
# dpkg, not installed.
need() {
	if [ "$(dpkg-query -W -f='${db:Status-Abbrev}\n' "$@" 2> /dev/null | grep -c '^ii ')" != $# ]; then
		apt-get update -q
		DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
	fi
}

# mirror SUITE: the address of the Debian archive that this machine's apt
# sources name for the release of this machine, for tools that ask for one.
mirror() {
	# shellcheck disable=SC2016 # apt's own format, not the shell's
	apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk -v release="$release" '$2 == release { print $1; exit }'
}

# source_package: the native source package of this tree (without the build
# directories and .git: debian/source/options), made by the step source at
# the start of every run, into $CI_OUT/source; prints its .dsc.
source_package() {
	ls "$CI_OUT"/source/*.dsc
}

# root_tarball SUITE: the minimal root of SUITE that the step root-SUITE
# made, a tarball.
root_tarball() {
	echo "$CI_OUT/roots/$1.tar.gz"
}

# piuparts_in PACKAGE SUITE: installs, removes and purges PACKAGE in a fresh
# minimal root of SUITE.  trixie's debconf keeps a directory of its own,
# /var/cache/debconf/tmp.ci, which bookworm's piuparts does not know yet and
# would take for a file that the package left.
piuparts_in() {
	local base
	need piuparts
	base=$(mktemp -d)
	piuparts --basetgz="$(root_tarball "$2")" -d "$2" --mirror="$(mirror) main" \
		--ignore=/var/cache/debconf/tmp.ci/ "$1" > "$base/piuparts.log" 2>&1 ||
		{ cat "$base/piuparts.log"; return 1; }
	grep 'PASS: All tests' "$base/piuparts.log"
	rm -rf "$base"
}

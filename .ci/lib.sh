# shellcheck shell=bash
# What the steps of .ci/run share; each step sources it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
CI_OUT=${CI_OUT:-$PWD/build-ci}
mkdir -p "$CI_OUT"

# source_package: the native source package of this tree (without the build
# directories and .git: debian/source/options), made by the step source at
# the start of every run, into $CI_OUT/source; prints its .dsc.
source_package() {
	ls "$CI_OUT"/source/*.dsc
}

# root_tarball NAME: the root that the step root-NAME made, a tarball.
root_tarball() {
	echo "$CI_OUT/roots/$1.tar.gz"
}

# cross_root RELEASE: the root that the step cross-root-RELEASE made, a tarball
# compressed with zstd, which unpacks fast.  Not an uncompressed one: tar stops
# reading at the archive's end, and sbuild, still writing it, dies of SIGPIPE.
cross_root() {
	echo "$CI_OUT/roots/cross-$1.tar.zst"
}

# make_root NAME SUITE [OPTION...]: root_tarball NAME, a minimal root of
# SUITE made by mmdebstrap in its unshare mode from the machine's Debian
# mirror, with its OPTIONs (hooks; a --variant of them wins).  Its apt has
# the options of this one (tools/apt.conf).
make_root() {
	local name=$1 suite=$2 mirror
	shift 2
	mkdir -p "$CI_OUT/roots"
	mirror=$(tools/own-apt --mirror)
	mmdebstrap --mode=unshare --quiet --variant=minbase --aptopt="$PWD/tools/apt.conf" "$@" \
		"$suite" "$CI_OUT/roots/$name.part.tar.gz" "$mirror" < /dev/null
	mv "$CI_OUT/roots/$name.part.tar.gz" "$(root_tarball "$name")"
}

# sbuild_in SUITE OUT [OPTION...]: the source package built by sbuild, with
# its OPTIONs, in its unshare mode (tools/sbuild.conf), in a fresh root of
# SUITE unpacked from root-SUITE's tarball: the upload in OUT, and the build
# log, which is shown when the build fails, in OUT/build.log.
sbuild_in() {
	local suite=$1 out=$2 distribution
	shift 2
	distribution=$(dpkg-parsechangelog -S Distribution)
	rm -rf "$out" && mkdir -p "$out"
	(cd "$out" && SBUILD_CONFIG=$OLDPWD/tools/sbuild.conf sbuild --nolog -d "$distribution" \
		-c "$(root_tarball "$suite")" "$@" "$(source_package)") > "$out/build.log" 2>&1 || { cat "$out/build.log"; return 1; }
	grep -E '^(Status|Lintian|Piuparts|Autopkgtest): |tests passed|tests failed' "$out/build.log"
}

# in_root ROOT OUT SOURCE SCRIPT [ARG...]: SCRIPT, a bash script of this
# tree, run as root with its ARGs in a fresh root unpacked from ROOT's
# tarball by autopkgtest's unshare server, in the tree of SOURCE (a .dsc or a
# directory).  What it writes to $AUTOPKGTEST_ARTIFACTS is in OUT/artifacts.
in_root() {
	local root=$1 out=$2 source=$3
	shift 3
	rm -rf "$out" "$out.control" && mkdir -p "$(dirname "$out")"
	printf 'Test-Command: bash%s\nDepends:\nRestrictions: needs-root, allow-stderr\n' "$(printf ' %q' "$@")" > "$out.control"
	autopkgtest -B -U --override-control="$out.control" --output-dir="$out" "$source" \
		-- unshare --tarball "$(root_tarball "$root")" > "$out.log" 2>&1 || { cat "$out.log"; return 1; }
	cat "$out"/command1-stdout 2> /dev/null || true
}

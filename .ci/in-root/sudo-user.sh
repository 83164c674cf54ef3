# shellcheck shell=bash
# What the scripts run in a root share, sourced from the top of the tree: a
# user who may use sudo, with a copy of the tree of their own, and as_user.
apt-get install -y -q --no-install-recommends sudo > /dev/null
useradd --create-home --shell /bin/bash user
# sudo looks up the machine's own name, which a fresh root does not know.
echo "127.0.1.1 $(hostname)" >> /etc/hosts
echo 'user ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/user
# apt, which would ask before it removes a package, is told yes: the
# answers on standard input are the dialogue's.
echo 'APT::Get::Assume-Yes "true";' > /etc/apt/apt.conf.d/90yes
home=/home/user tree=/home/user/squares
cp -a . "$tree" && chown -R user:user "$tree"
printf '7\n-3\n0\n46341\n' > /tmp/answers

# as_user SCRIPT: SCRIPT run by the user in the tree, as from a login.
as_user() {
	runuser -u user -- env -i HOME=$home USER=user LOGNAME=user LANG=C.UTF-8 \
		PATH=/usr/local/bin:/usr/bin:/bin bash -euo pipefail -c "cd $tree && $1" < /tmp/answers
}

# packages.sh, sourced: install_missing PACKAGE...: installs with apt-get those of the Debian
# packages named that are not installed yet (as root, or through sudo), and does nothing when all
# are. Names with an architecture ("zlib1g-dev:i386") need that architecture added to dpkg first.

install_missing() {
  local missing=() package
  for package in "$@"; do
    if ! installed "$package"; then missing+=("$package"); fi
  done
  if [[ ${#missing[@]} == 0 ]]; then return 0; fi
  echo "installing: ${missing[*]}"
  if [[ $EUID != 0 ]] && ! command -v sudo >/dev/null; then
    echo "setup: no sudo here; as root, run: apt-get install ${missing[*]}" >&2
    return 1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# installed NAME[:ARCH]: whether the package is installed for ARCH, or without one for the machine's
# own architecture or as an architecture-independent package (a package installed for both i386
# and the machine's own has an entry for each).
installed() {
  local name=${1%%:*} arch=${1#*:}
  if [[ $arch == "$1" ]]; then arch="$(dpkg --print-architecture)|all"; fi
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -qE "^installed ($arch)\$"
}

# as_root COMMAND...: runs it as root, through sudo when not root already; without sudo, says what
# to run as root and fails.
as_root() {
  if [[ $EUID == 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: no sudo here; as root, run: $*" >&2
    return 1
  fi
}

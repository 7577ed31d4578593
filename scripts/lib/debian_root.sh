# Sourced by the scripts that try the packages in a clean Debian 12: the root file system of a
# minimal bookworm, debootstrapped once from the Debian mirror apt uses here and kept as a tarball.
#   debian_root DIR   sets $debian_mirror and $debian_root_tarball (DIR/bookworm.tgz), making it
#                     when missing
debian_root() {
  local dir=$1 root
  debian_mirror=$(sed -n 's|^URIs: *\([^ ]*/debian\)/*$|\1|p' \
    /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  [ -n "$debian_mirror" ] || debian_mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' \
    /etc/apt/sources.list 2>/dev/null)
  if [ -z "$debian_mirror" ]; then
    echo "no Debian mirror in apt's sources" >&2
    return 1
  fi
  debian_root_tarball=$dir/bookworm.tgz
  [ -s "$debian_root_tarball" ] && return 0
  mkdir -p "$dir"
  root=$(mktemp -d)
  if ! debootstrap --variant=minbase bookworm "$root" "$debian_mirror" >"$dir/debootstrap.log" 2>&1; then
    rm -rf "$root"
    echo "debootstrap failed: $(tail -n 3 "$dir/debootstrap.log")" >&2
    return 1
  fi
  # The root's own mode goes into the tarball: mktemp's 0700 would shut out every other user.
  chmod 0755 "$root"
  tar -C "$root" -czf "$debian_root_tarball.new" .
  rm -rf "$root"
  mv "$debian_root_tarball.new" "$debian_root_tarball"
}

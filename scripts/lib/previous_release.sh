# shellcheck shell=bash
# Sourced by the scripts that try an upgrade: the packages of the release before this tree's,
# built from the commit packaging/previous-release names, by that commit's own scripts/package.
#   previous_release_debs DIR   sets $previous_version and $previous_debs (DIR/VERSION/pkg, which
#                               holds zachet_*.deb and zachet-server_*.deb), building them when
#                               missing; the build's output goes to DIR/VERSION/build.log
previous_release_debs() {
  local dir=$1 commit src
  read -r previous_version commit < <(grep -v '^#' packaging/previous-release)
  if ! git cat-file -e "$commit^{commit}" 2>/dev/null; then
    echo "commit $commit of zachet $previous_version is not in this clone" \
      "(a shallow clone: git fetch --unshallow)" >&2
    return 1
  fi
  previous_debs=$PWD/$dir/$previous_version/pkg
  compgen -G "$previous_debs/zachet-server_${previous_version}_*.deb" >/dev/null &&
    compgen -G "$previous_debs/zachet_${previous_version}_*.deb" >/dev/null && return 0
  # The commit's tree alone, out of this one's: its build knows nothing of this tree's changes.
  src=$PWD/$dir/$previous_version/src
  rm -rf "$src"
  mkdir -p "$src"
  git archive "$commit" | tar -x -C "$src"
  echo "building the packages of zachet $previous_version ($commit)" >&2
  if ! (cd "$src" && CCACHE_BASEDIR=$src ./scripts/package "$previous_debs") \
    >"$dir/$previous_version/build.log" 2>&1; then
    echo "the packages of zachet $previous_version did not build:" \
      "$(tail -n 5 "$dir/$previous_version/build.log")" >&2
    return 1
  fi
}

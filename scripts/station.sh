# Sourced by scripts/run (and by its tests): where a station's data lives.
# The program keeps its settings, databases and logs in its program folder; on Linux that must not
# be the build tree, which a clean rebuild throws away.

# Prints the station folder as an absolute path: ZORVANE_DIR when the user set it, otherwise
# ${XDG_DATA_HOME:-$HOME/.local/share}/zorvane. A relative ZORVANE_DIR is taken from the current folder.
zorvane_station_dir() {
  local dir=${ZORVANE_DIR:-}
  if [ -z "$dir" ]; then
    local base=${XDG_DATA_HOME:-}
    # XDG_DATA_HOME must be absolute; anything else is ignored, as the XDG rules say.
    case "$base" in
      /*) ;;
      *)
        if [ -z "${HOME:-}" ]; then
          echo "Neither HOME nor XDG_DATA_HOME is set: set ZORVANE_DIR to the station's folder." >&2
          return 1
        fi
        base=$HOME/.local/share
        ;;
    esac
    dir=${base%/}/zorvane
  fi
  case "$dir" in
    /*) ;;
    *) dir=$PWD/$dir ;;
  esac
  printf '%s\n' "${dir%/}"
}

# Creates the station folder DIR when missing and says where the data lives. A station left in
# REPO/build/bin by earlier versions is neither moved nor deleted: the user is told how to keep
# using it or how to move it.
zorvane_prepare_station() {
  local dir=$1 repo=$2
  if ! mkdir -p "$dir"; then
    echo "Cannot create the station folder $dir: set ZORVANE_DIR to a folder you may write to." >&2
    return 1
  fi
  echo "Station data (settings, databases, logs) lives in $dir"
  local old=$repo/build/bin
  if [ -f "$old/zorvane.ini" ] || [ -f "$old/tracks.sdb" ]; then
    if [ "$(cd "$old" && pwd -P)" != "$(cd "$dir" && pwd -P)" ]; then
      cat <<MSG
An older station was found in $old; it is left there untouched.
  To keep using it, start from $repo with:  ZORVANE_DIR=build/bin scripts/run
  To move it here instead (this replaces the station in $dir), with the program stopped:
    mkdir -p "$dir/Logs"
    mv "$old"/zorvane.ini "$old"/*.sdb "$dir"/
    mv "$old"/Logs/* "$dir"/Logs/
MSG
    fi
  fi
}

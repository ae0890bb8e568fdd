# A home directory for the completion tests, written by hand in the layout
# vorn writes: the projects club (active), "chess club" and .hidden, a plain
# file in the projects directory, and players whose ids need quoting.

# Prints a data file holding players with the given ids, each given as the
# body of a JSON string.
data_file() {
  local first=1 id
  printf '{\n  "players": ['
  for id in "$@"; do
    [ $first ] || printf ','
    first=
    printf '\n    {\n      "id": "%s",\n      "wins": 0,\n      "losses": 0,\n      "ties": 0,\n' "$id"
    printf '      "rating": {\n        "rating": 1500.0,\n        "deviation": 350.0,\n'
    printf '        "volatility": 0.06\n      }\n    }'
  done
  printf '\n  ]\n}'
}

# Fills the directory $1 as a home with a vorn state.
make_fixture_home() {
  local projects=$1/.vorn/projects
  mkdir -p "$projects/club" "$projects/chess club" "$projects/.hidden"
  : >"$projects/notes"
  printf '{\n  "active_project": "club"\n}' >"$1/.vorn/config.json"
  data_file alice albert bob 'al pha' 'x:y' '-bob' 'qu\"ote\\back' 'tab\there' 'Zoë' \
    >"$projects/club/elo_data.json"
  data_file carol >"$projects/chess club/elo_data.json"
}

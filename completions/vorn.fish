# fish completion for vorn: the subcommands, the words of `help` and of
# RESULT, project names for activate and delete (the directories under
# ~/.vorn/projects) and player ids for vs and info (read from the active
# project's data file).

# Prints vorn's home directory: HOME when set and not empty, else the home of
# the user account.
function __vorn_home
    if test -n "$HOME"
        printf '%s\n' $HOME
    else
        set -l account (getent passwd (id -u) | string split :)
        printf '%s\n' $account[6]
    end
end

# Prints where the command line stands, one item a line: the subcommand ("@"
# before it, "@end" when nothing can follow), the index of the argument being
# typed, and 1 once "--" has ended flag reading, else 0.
function __vorn_state
    set -l command @
    set -l position 0
    set -l values 0
    for word in (commandline -opc)[2..-1]
        if test $command = @
            # A flag before the command shows help or version or is an error.
            string match -q -- '-?*' $word; and set word @end
            set command $word
        else if test $command != help; and test $values = 0; and test "x$word" = x--
            set values 1
        else if test $command != help; and test $values = 0; and string match -q -- '-?*' $word
            # -h shows help at once; any other flag is an error.
            set command @end
        else
            set position (math $position + 1)
        end
    end
    printf '%s\n' $command $position $values
end

# True when the command line is at argument POSITION of COMMAND (any
# position when none is given).
function __vorn_at -a command position
    set -l state (__vorn_state)
    test "$state[1]" = "$command"; or return
    test -z "$position"; or test "$state[2]" = "$position"
end

function __vorn_takes_flags
    set -l state (__vorn_state)
    contains -- $state[1] init activate list whoami deactivate delete head add vs info
    and test $state[3] = 0
end

function __vorn_commands
    printf '%s\t%s\n' \
        init 'Initializes a new project at the given project name' \
        activate 'Activates an existing project by name' \
        list 'Lists all existing projects' \
        whoami 'Shows the currently active project' \
        deactivate 'Deactivates the currently active project' \
        delete 'Deletes a project by name' \
        head 'Shows top N rated players' \
        add 'Adds a new player to the system' \
        vs 'Records a game between two players' \
        info 'Shows the stats for a specific player' \
        help 'Print this message or the help of the given subcommand(s)'
end

function __vorn_results
    printf '%s\t%s\n' gt 'Player1 wins' lt 'Player2 wins' eq 'The match is a tie'
end

# Decodes the body of a JSON string as vorn writes it. Fails for an escape of
# a control character: such a name is not offered.
function __vorn_json_text -a body
    string match -qr '^(?:[^\\\\]|\\\\["\\\\/])*$' -- $body; or return
    string replace -ra '\\\\(.)' '$1' -- $body
    return 0 # also when nothing was replaced
end

function __vorn_projects
    set -l dir (__vorn_home)/.vorn/projects
    for path in $dir/* $dir/.*
        test -d $path; or continue
        set -l name (string replace -r '.*/' '' -- $path)
        string match -qr '[[:cntrl:]]' -- $name; or printf '%s\n' $name
    end
end

# vorn rewrites the data file after every add and vs with each id on a line
# of its own at a fixed indentation, which is the layout read here.
function __vorn_players
    set -l vorn (__vorn_home)/.vorn
    test -f $vorn/config.json -a -r $vorn/config.json; or return
    set -l config (string collect <$vorn/config.json)
    set -l active (string match -r '"active_project"\s*:\s*"((?:[^"\\\\]|\\\\.)*)"' -- $config)
    or return
    set -l project (__vorn_json_text $active[2]); or return
    set -l data $vorn/projects/$project/elo_data.json
    test -f $data -a -r $data; or return
    set -l values (__vorn_state)[3]
    for body in (string replace -rf '^      "id": "((?:[^"\\\\]|\\\\.)*)",$' '$1' <$data)
        set -l id (__vorn_json_text $body); or continue
        # Before "--" a leading hyphen would make the id read as a flag.
        test $values = 0; and string match -q -- '-?*' $id; and continue
        printf '%s\n' $id
    end
end

complete -c vorn -f
complete -c vorn -n '__vorn_at @' -s h -l help -d 'Print help'
complete -c vorn -n '__vorn_at @' -s V -l version -d 'Print version'
complete -c vorn -n '__vorn_at @; or __vorn_at help 0' -a '(__vorn_commands)'
complete -c vorn -n __vorn_takes_flags -s h -l help -d 'Print help'
complete -c vorn -n '__vorn_at activate 0; or __vorn_at delete 0' -a '(__vorn_projects)' -d Project
complete -c vorn -n '__vorn_at vs 0; or __vorn_at vs 2; or __vorn_at info 0' -a '(__vorn_players)' -d Player
complete -c vorn -n '__vorn_at vs 1' -a '(__vorn_results)'

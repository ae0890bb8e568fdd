# bash completion for vorn                                 -*- shell-script -*-
#
# Completes the subcommands, the words of `help` and of RESULT, project names
# for activate and delete (the directories under ~/.vorn/projects) and player
# ids for vs and info (read from the active project's data file).

# Prints vorn's home directory: HOME when set and not empty, else the home of
# the user account.
_vorn_home()
{
    if [[ -n ${HOME-} ]]; then
        printf '%s\n' "$HOME"
    else
        (
            unset HOME
            printf '%s\n' ~
        )
    fi
}

# Decodes the body of a JSON string as vorn writes it into REPLY. Fails for
# an escape of a control character: such a name is not offered.
_vorn_json_text()
{
    local rest=$1
    REPLY=
    while [[ $rest == *\\* ]]; do
        REPLY+=${rest%%\\*}
        rest=${rest#*\\}
        case ${rest:0:1} in
            \" | \\ | /) REPLY+=${rest:0:1} ;;
            *) return 1 ;;
        esac
        rest=${rest:1}
    done
    REPLY+=$rest
}

# Prints the names of the project directories, one a line. Runs in a
# subshell of its own, so the glob options stay local.
_vorn_projects()
(
    shopt -s nullglob dotglob
    shopt -u failglob
    local path
    for path in "$(_vorn_home)"/.vorn/projects/*; do
        [[ -d $path ]] || continue
        path=${path##*/}
        [[ $path == *[[:cntrl:]]* ]] || printf '%s\n' "$path"
    done
)

# Prints the ids of the active project's players, one a line. vorn rewrites
# the data file after every add and vs with each id on a line of its own at
# a fixed indentation, which is the layout read here.
_vorn_players()
{
    local vorn config data line
    vorn=$(_vorn_home)/.vorn
    [[ -f $vorn/config.json && -r $vorn/config.json ]] || return
    IFS= read -r -d '' config <"$vorn/config.json"
    local active='"active_project"[[:space:]]*:[[:space:]]*"(([^"\\]|\\.)*)"'
    [[ $config =~ $active ]] && _vorn_json_text "${BASH_REMATCH[1]}" || return
    data=$vorn/projects/$REPLY/elo_data.json
    [[ -f $data && -r $data ]] || return
    local id='^      "id": "(([^"\\]|\\.)*)",$'
    while IFS= read -r line; do
        [[ $line =~ $id ]] && _vorn_json_text "${BASH_REMATCH[1]}" &&
            printf '%s\n' "$REPLY"
    done <"$data"
}

# Removes the shell quoting from a word as typed, without evaluating it.
_vorn_dequote()
{
    local word=$1 quote= c i
    REPLY=
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote= || REPLY+=$c
        elif [[ $c == \\ && ($quote != '"' || ${word:i+1:1} == [\"\\\$\`]) ]]; then
            ((i++))
            REPLY+=${word:i:1}
        elif [[ $c == [\"\'] && ($quote == "" || $quote == "$c") ]]; then
            [[ $quote ]] && quote= || quote=$c
        else
            REPLY+=$c
        fi
    done
}

# Offers the lines of standard input that start with the word being
# completed, quoted for the command line. Unless flag reading has ended
# (after_dashdash), lines that would read as flags are left out.
_vorn_offer()
{
    local after_dashdash=$1 typed line REPLY
    _vorn_dequote "$cur"
    typed=$REPLY
    while IFS= read -r line; do
        [[ $line == "$typed"* ]] || continue
        [[ -z $after_dashdash && $line == -?* ]] && continue
        if [[ $cur == [\"\']* ]]; then
            COMPREPLY+=("$line")
        else
            COMPREPLY+=("$(printf '%q' "$line")")
        fi
    done
    __ltrim_colon_completions "$cur"
}

_vorn()
{
    local cur prev words cword
    _init_completion -n : || return

    local commands="init activate list whoami deactivate delete head add vs info help"
    local command= position=0 values= i word
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $command ]]; then
            # A flag before the command shows help or version or is an error.
            [[ $word == -?* ]] && return
            command=$word
        elif [[ $command != help && -z $values && $word == -- ]]; then
            values=1
        elif [[ $command != help && -z $values && $word == -?* ]]; then
            return # -h shows help at once; any other flag is an error
        else
            ((position++))
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '-h --help -V --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        ((position == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    if [[ -z $values && $cur == -* ]]; then
        [[ " $commands " == *" $command "* ]] &&
            COMPREPLY=($(compgen -W '-h --help' -- "$cur"))
        return
    fi
    case $command:$position in
        activate:0 | delete:0) _vorn_offer "$values" < <(_vorn_projects) ;;
        vs:0 | vs:2 | info:0) _vorn_offer "$values" < <(_vorn_players) ;;
        vs:1) COMPREPLY=($(compgen -W 'gt lt eq' -- "$cur")) ;;
    esac
} &&
    complete -F _vorn vorn

# ex: filetype=sh

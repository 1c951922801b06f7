# bash completion for zylvndhal-cli: its commands and their options as its
# --help lists them, and the instances whose sockets are in the socket
# directory ($HIDL_SOCKET_DIR, or /run/hidl).

_zylvndhal_cli_instances() {
    local dir=${HIDL_SOCKET_DIR:-/run/hidl}
    local prefix="$dir/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-"
    local socket
    for socket in "$prefix"*; do
        [[ -S $socket ]] && printf '%s\n' "${socket#"$prefix"}"
    done
}

# What a --help text lists: the options on its option lines, or the
# commands under "Commands:".
_zylvndhal_cli_options() {
    "$1" "${@:2}" --help 2>/dev/null | sed -n 's/^ \{1,\}\(-[A-Za-z-].*\)/\1/p' |
        sed 's/   .*//' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*'
}

_zylvndhal_cli_commands() {
    "$1" --help 2>/dev/null |
        sed -n '/^Commands:/,/^$/{s/^  \([a-z][a-z-]*\)\(, \([a-z][a-z-]*\)\)\{0,1\} .*/\1 \3/p}'
}

_zylvndhal_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()

    case $prev in
        -i | --instance)
            mapfile -t COMPREPLY < <(compgen -W "$(_zylvndhal_cli_instances)" -- "$cur")
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local command="" i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -i | --instance) ((i++)) ;;
            --) break ;;
            -*) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local words
        words=$({
            [[ -z $command ]] || _zylvndhal_cli_options "$program" "$command"
            _zylvndhal_cli_options "$program"
        } | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_zylvndhal_cli_commands "$program")" -- "$cur")
    fi
}

complete -F _zylvndhal_cli zylvndhal-cli

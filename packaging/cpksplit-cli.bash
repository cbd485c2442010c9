# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for cpksplit-cli: the commands, the options, and for SOURCE a folder, a CD
# image or a device (any file); for -o a folder; movie numbers are left to the user.
_cpksplit_cli()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        -o|--output)
            _filedir -d
            return
            ;;
        --disc)
            COMPREPLY=($(compgen -W '1 2' -- "$cur"))
            return
            ;;
    esac

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list|split) command=${words[i]}; break ;;
        esac
    done

    if [[ $cur == -* ]]; then
        case $command in
            list) COMPREPLY=($(compgen -W '--json --disc --help' -- "$cur")) ;;
            split) COMPREPLY=($(compgen -W '--output --disc --quiet --help' -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W '--help --version' -- "$cur")) ;;
        esac
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'list split' -- "$cur"))
        return
    fi
    # SOURCE: a folder, an image of any format the reader knows, a device.
    _filedir
} &&
    complete -F _cpksplit_cli cpksplit-cli

# bash completion for unfogwinder-cli and unfogwinder

_unfogwinder_cli_keys()
{
    # The settings people change, and whatever the store holds already.
    printf '%s\n' OvShouldLogRegularUsageToConsoleUserDefault OvAlwaysAskUserDefault \
        OvDeleteAfterDecryptionUserDefault OvMoveToTrashAfterDecryptionUserDefault
    unfogwinder-cli defaults read 2>/dev/null | sed -n 's/^\([A-Za-z0-9_.]*\) = .*/\1/p'
}

_unfogwinder_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="decrypt list info defaults"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
        decrypt | list | info | defaults)
            command="${words[i]}"
            break
            ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    case "$command" in
    decrypt)
        case "$prev" in
        -o | --output)
            _filedir -d
            return
            ;;
        --password-file)
            _filedir
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--output --password-stdin --password-file --delete --trash --to-stdout
                --progress --jobs --quiet --verbose --help" -- "$cur"))
        else
            _filedir fogwound
        fi
        ;;
    list)
        if [[ $prev == --password-file ]]; then
            _filedir
            return
        fi
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--long --password-stdin --password-file --verbose --help" -- "$cur"))
        else
            _filedir fogwound
        fi
        ;;
    info)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help" -- "$cur"))
        else
            _filedir fogwound
        fi
        ;;
    defaults)
        local action="" position=0
        for ((i = i + 1; i < cword; i++)); do
            if [[ -z $action ]]; then
                action="${words[i]}"
            else
                ((position++))
            fi
        done
        if [[ -z $action ]]; then
            COMPREPLY=($(compgen -W "read write delete" -- "$cur"))
        elif ((position == 0)); then
            COMPREPLY=($(compgen -W "$(_unfogwinder_cli_keys)" -- "$cur"))
        elif [[ $action == write ]] && ((position == 1)); then
            COMPREPLY=($(compgen -W "yes no true false" -- "$cur"))
        fi
        ;;
    esac
} &&
    complete -F _unfogwinder_cli unfogwinder-cli

_unfogwinder()
{
    local cur prev words cword
    _init_completion || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --version --here" -- "$cur"))
    else
        _filedir fogwound
    fi
} &&
    complete -F _unfogwinder unfogwinder

# bash completion for vokdnsopt: commands, their options, picture files for --plot and
# the entry ids of the history for restore.
_vokdnsopt() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local common="-h --help -q --quiet --no-progress"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "measure apply history restore help --version --help" -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
    measure)
        case $prev in
        --plot) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --servers|--sites|--rounds|--timeout|--jobs|--min-gain) return ;;
        esac
        COMPREPLY=($(compgen -W "--json --csv -v --verbose --servers --sites --no-current --force
            --rounds --warmup --uncached --timeout --jobs --min-gain --plot --apply -y --yes $common" -- "$cur")) ;;
    apply) COMPREPLY=($(compgen -W "-y --yes $common" -- "$cur")) ;;
    history) COMPREPLY=($(compgen -W "--json $common" -- "$cur")) ;;
    restore)
        # The ids as the history lists them now; they do not move when entries go.
        local ids
        ids=$("${COMP_WORDS[0]}" history --json 2>/dev/null | sed -n 's/.*"id" : "\([0-9a-f]\{8\}\)".*/\1/p')
        COMPREPLY=($(compgen -W "--automatic $common $ids" -- "$cur")) ;;
    help)
        [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "measure apply history restore help" -- "$cur")) ;;
    esac
}
complete -F _vokdnsopt vokdnsopt

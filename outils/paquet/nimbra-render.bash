# bash completion for nimbra-render: options, their fixed values, preset names
# (factory and user presets, asked from nimbra-render --list-presets) and file names.
_nimbra_render()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    case $prev in
        -o|--output|--state-in|--state-out|--ir|--plot)
            COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
        -d|--dir)
            COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
        --format)
            COMPREPLY=($(compgen -W "wav flac aiff caf" -- "$cur")); return ;;
        --bits)
            COMPREPLY=($(compgen -W "16 24 32" -- "$cur")); return ;;
        --preset)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(nimbra-render --list-presets 2>/dev/null | sed -n 's/^[a-z]*  \(.*\) — .*$/\1/p')" -- "$cur"))
            return ;;
        --set)
            COMPREPLY=($(compgen -S = -W "type duree predelai synchro taille aigus graves largeur ducking mix toutwet" -- "$cur"))
            compopt -o nospace 2>/dev/null; return ;;
        -j|--jobs|--tempo|--block|--track)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output -d --dir -j --jobs --set --auto --track --dry-run
            --format --bits --tempo --block --no-tail --stereo --bypass --state-in --state-out
            --preset --save-preset --list-presets --ir --plot --list-params --json --force -q --quiet --link
            -h --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null
}
complete -F _nimbra_render nimbra-render

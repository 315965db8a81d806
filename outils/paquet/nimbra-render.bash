# bash completion for nimbra-render: options, their fixed values, preset names
# (factory and user presets, asked from nimbra-render --list-presets) and file names.

# The word as the shell reads it, without the backslashes that escape its characters.
_nimbra_render_sans_echappement()
{
    local texte=$1 r= c i
    for ((i = 0; i < ${#texte}; i++)); do
        c=${texte:i:1}
        if [[ $c == '\' ]]; then
            ((i++))
            c=${texte:i:1}
        fi
        r+=$c
    done
    printf '%s' "$r"
}

# A preset name written so that the shell reads it back whole: inside the quote the word
# opened ($1: ", ' or nothing), else with a backslash before every character the shell
# would take for itself (spaces, quotes, apostrophes...).
_nimbra_render_citer()
{
    local guillemet=$1 nom=$2 r= c i
    case $guillemet in
        \') printf '%s' "${nom//\'/\'\\\'\'}"; return ;;
        \") for ((i = 0; i < ${#nom}; i++)); do
                c=${nom:i:1}
                [[ $c == [\"\\\$\`] ]] && r+='\'
                r+=$c
            done ;;
        *) for ((i = 0; i < ${#nom}; i++)); do
                c=${nom:i:1}
                [[ $c == [][[:space:]\'\"\\\$\`\!\&\;\(\)\<\>\|\*\?\#\~\{\}=,:] ]] && r+='\'
                r+=$c
            done ;;
    esac
    printf '%s' "$r"
}

# The preset names that begin with the word being completed (case aside), written as
# _nimbra_render_citer writes them, one COMPREPLY entry each.
_nimbra_render_prereglages()
{
    local mot=$1 guillemet= debut ligne nom
    case $mot in
        \"* | \'*) guillemet=${mot:0:1}; debut=${mot:1} ;;
        *) debut=$(_nimbra_render_sans_echappement "$mot") ;;
    esac
    COMPREPLY=()
    while IFS= read -r ligne; do
        case $ligne in
            # "usine  NAME — description"; "perso  NAME — /folder/NAME.xml": the file's
            # name is the preset's, even one whose name holds " — ".
            "usine  "*) nom=${ligne#usine  }; nom=${nom%% — *} ;;
            "perso  "*) nom=${ligne##*/}; nom=${nom%.xml} ;;
            *) continue ;;
        esac
        [[ ${nom,,} == "${debut,,}"* ]] && COMPREPLY+=("$(_nimbra_render_citer "$guillemet" "$nom")")
    done < <(nimbra-render --list-presets 2>/dev/null)
}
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
            _nimbra_render_prereglages "$cur"; return ;;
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

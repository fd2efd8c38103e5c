#!/usr/bin/env bash
# Bash completion for regola-host, on standard output, made from the
# program's own --help texts (the program's and each command's), so that it
# completes the commands and options the program has: a command after the
# program's options, a command's options (its own, and the program's, which
# every command takes too) after "-", an option's choices after it
# (lint-rao --format text|json), file names for the other values and
# arguments.
#
# Usage: scripts/dist/completion.sh REGOLA_HOST
set -euo pipefail
host=${1:?usage: completion.sh REGOLA_HOST}

# The options of one --help text, one line each: NAME, the name of the value
# it takes (empty for a flag), and its choices ("text json"), tab-separated.
options_of() { # help text on standard input
    # The name column is 30 wide; a longer one has the description below it.
    sed -n '/^Options:$/,/^$/p' | awk '
        /^  -/ {
            field = substr($0, 3, 28)
            if (length($0) > 30 && substr($0, 30, 1) != " ") field = substr($0, 3)
            split(field, word, / +/)
            n = split(word[1], names, ",")
            value = ""; choices = ""
            # The type of the value (TEXT, FILE, INT:SECONDS, TEXT:{text,json}), if
            # any: then come REQUIRED, "Excludes: ..." and the like.
            if (word[2] ~ /^[A-Z][A-Z0-9_]*(:.*)?$/ && word[2] != "REQUIRED") {
                value = word[2]
                if (match(value, /:\{[^}]*\}/)) {
                    choices = substr(value, RSTART + 2, RLENGTH - 3)
                    gsub(/,/, " ", choices)
                }
            }
            for (i = 1; i <= n; i++) printf "%s\t%s\t%s\n", names[i], value, choices
        }'
}

program_help=$("$host" --help)
commands=$(sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$program_help")
[ -n "$commands" ] || { echo "completion: $host --help lists no commands" >&2; exit 2; }
program_options=$(options_of <<<"$program_help")
all_options=$program_options
cases=""
for c in $commands; do
    own=$("$host" "$c" --help | options_of)
    all_options+=$'\n'$own
    names=$(printf '%s\n%s\n' "$own" "$program_options" | cut -f1 | awk 'NF && !seen[$0]++' | tr '\n' ' ')
    cases+="    $c) options='${names% }' ;;"$'\n'
done
program_names=$(cut -f1 <<<"$program_options" | tr '\n' ' ')
# The options that take a value: the program's are skipped when looking for
# the command; any one's value is completed after it.
program_valued=$(awk -F'\t' '$2 != "" { print $1 }' <<<"$program_options" | paste -sd'|')
choice_cases=$(awk -F'\t' '$3 != "" && !seen[$1]++ { printf "    %s) mapfile -t COMPREPLY < <(compgen -W '"'"'%s'"'"' -- \"$cur\"); return ;;\n", $1, $3 }' <<<"$all_options")
file_valued=$(awk -F'\t' '$2 != "" && $3 == "" && !seen[$1]++ { print $1 }' <<<"$all_options" | paste -sd'|')

cat <<EOF
# bash completion for regola-host: its commands, their options, the choices
# of an option. Made from the program's --help texts.

_regola_host() {
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]} command="" options i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case \${COMP_WORDS[i]} in
        ${program_valued:-__none__}) ((i++)) || true ;;
        -*) ;;
        *) command=\${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()
    case \$prev in
$choice_cases
    ${file_valued:-__none__}) compopt -o default 2>/dev/null || true; return ;;
    esac
    case \$command in
    "") options='${program_names% }' ;;
$cases    *) options='' ;;
    esac
    if [[ \$cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "\$options" -- "\$cur")
    elif [ -z "\$command" ]; then
        mapfile -t COMPREPLY < <(compgen -W '${commands//$'\n'/ }' -- "\$cur")
    else
        compopt -o default 2>/dev/null || true
    fi
}
complete -F _regola_host regola-host
EOF

# bash completion for tarnel: the commands and each command's flags, as the
# program itself lists them (tarnel help, tarnel help COMMAND), so that they
# never fall behind it.
_tarnel_commands() {
  "$1" help 2>/dev/null | sed -n 's/^  \([a-z][-a-z]*\)  .*/\1/p'
}

_tarnel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} command=${COMP_WORDS[1]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$(_tarnel_commands "$program") help --help --version" -- "$cur"))
    return
  fi
  case $command in
    help)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "$(_tarnel_commands "$program")" -- "$cur"))
      return ;;
    rules)
      if [ "$COMP_CWORD" -eq 2 ]; then COMPREPLY=($(compgen -W validate -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
      return ;;
  esac
  case $prev in
    --fallback | -fallback)
      COMPREPLY=($(compgen -W lines -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    local flags
    flags=$("$program" help "$command" 2>/dev/null | sed -n 's/^  -\([a-z][-a-z]*\).*/--\1/p')
    COMPREPLY=($(compgen -W "$flags --help" -- "$cur"))
    return
  fi
  [ "$command" = ui ] && [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "merge compare rules" -- "$cur"))
  COMPREPLY+=($(compgen -f -- "$cur"))
}
complete -o filenames -F _tarnel tarnel

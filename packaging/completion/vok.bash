# bash completion for vok
_vok() {
  local cur prev words cword
  _init_completion || return

  if [[ ${words[1]} == enrich ]]; then
    case $prev in
      --timeout) return ;;
      -o | --output)
        _filedir
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--refresh --overwrite --timeout --offline --no-prefix -o
        --output --in-place --no-backup --help' -- "$cur"))
    else
      _filedir '@(adi|ADI)'
    fi
    return
  fi

  case $prev in
    # A number of seconds: nothing to offer.
    --timeout) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--json --prefix --offline --refresh --timeout --turn --turn-long --help --version' \
      -- "$cur"))
  elif ((cword == 1)); then
    COMPREPLY=($(compgen -W 'enrich' -- "$cur"))
  fi
} &&
  complete -F _vok vok

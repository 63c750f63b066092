#compdef zelvo
# SPDX-License-Identifier: GPL-3.0-or-later
# zsh completion for zelvo, the 栎映台 uploader's command-line client.
local -a common=('--site=[site address]:address:_urls' '(- *)--help[usage]' '(-vv)-v[log lines on stderr too]' '(-v)-vv[log lines and request headers on stderr too]')
local context state state_descr line
typeset -A opt_args
_arguments -C $common '(- *)--version[version and build]' '1:command:(login whoami logout projects new-project upload watch unfinished diagnose probe)' '*::arg:->args'
case $state in
args)
  case $words[1] in
  login) _arguments $common '--email=[e-mail]:e-mail:' '--password-stdin[password from standard input]' ;;
  whoami|projects) _arguments $common '--json[one JSON object]' ;;
  logout) _arguments $common ;;
  new-project) _arguments $common '--fps=[frame rate]:fps:(23.976 24 25 29.97 30 50 59.94 60)' '1:title:' ;;
  upload) _arguments $common '--project=[project id]:id:' '--name=[version name]:name:' \
            '--quality=[renditions]:quality:(1080,720 1080 720 540 none)' '--raw[send the file as it is]' \
            '--json[one JSON object per film]' '--restart[drop the unfinished upload first]' \
            '--again[send films already uploaded to the project too]' \
            '--one-step-at-a-time[make each file only once the one before is sent]' \
            '--connections=[most connections at once]:connections:(1 2 4 8 16)' \
            '--limit-rate=[speed limit, bytes per second]:rate:(500k 1M 2M 5M off)' \
            '--not-on-metered[hold uploads on a metered connection]' \
            '--not-on-battery[hold transcodes on battery]' '*:film or folder:_files' ;;
  watch) _arguments $common '--project=[project id]:id:' '--settle=[seconds a film stays unchanged]:seconds:(10 30 60)' \
            '--quality=[renditions]:quality:(1080,720 1080 720 540 none)' '--raw[send the files as they are]' \
            '--json[one JSON object per film]' '--one-step-at-a-time[make each file only once the one before is sent]' \
            '--connections=[most connections at once]:connections:(1 2 4 8 16)' \
            '--limit-rate=[speed limit, bytes per second]:rate:(500k 1M 2M 5M off)' \
            '--not-on-metered[hold uploads on a metered connection]' \
            '--not-on-battery[hold transcodes on battery]' '1:folder:_files -/' ;;
  unfinished) _arguments $common '--drop[drop them]' ;;
  diagnose) _arguments $common ;;
  probe) _arguments $common '--json[one JSON object]' '1:film:_files' ;;
  esac
  ;;
esac

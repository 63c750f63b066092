# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for zelvo, the 栎映台 uploader's command-line client.
set -l commands login whoami logout projects new-project upload watch unfinished diagnose probe
complete -c zelvo -f
complete -c zelvo -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c zelvo -l site -x -d 'site address'
complete -c zelvo -l help -d 'usage'
complete -c zelvo -o v -d 'log lines on stderr too'
complete -c zelvo -o vv -d 'log lines and request headers on stderr too'
complete -c zelvo -n "not __fish_seen_subcommand_from $commands" -l version -d 'version and build'
complete -c zelvo -n "__fish_seen_subcommand_from login" -l email -x
complete -c zelvo -n "__fish_seen_subcommand_from login" -l password-stdin
complete -c zelvo -n "__fish_seen_subcommand_from whoami projects probe upload watch" -l json
complete -c zelvo -n "__fish_seen_subcommand_from new-project" -l fps -x -a "23.976 24 25 29.97 30 50 59.94 60"
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l project -x -a "(zelvo projects 2>/dev/null | cut -f1)"
complete -c zelvo -n "__fish_seen_subcommand_from upload" -l name -x
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l quality -x -a "1080,720 1080 720 540 none"
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l raw
complete -c zelvo -n "__fish_seen_subcommand_from upload" -l restart
complete -c zelvo -n "__fish_seen_subcommand_from upload" -l again
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l one-step-at-a-time
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l not-on-metered -d "hold uploads on a metered connection"
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l not-on-battery -d "hold transcodes on battery"
complete -c zelvo -n "__fish_seen_subcommand_from watch" -l settle -x -a "10 30 60"
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l connections -x -a "1 2 4 8 16" -d 'most connections at once'
complete -c zelvo -n "__fish_seen_subcommand_from upload watch" -l limit-rate -x -a "500k 1M 2M 5M off" -d 'speed limit, bytes per second'
complete -c zelvo -n "__fish_seen_subcommand_from unfinished" -l drop
complete -c zelvo -n "__fish_seen_subcommand_from upload probe" -F
complete -c zelvo -n "__fish_seen_subcommand_from watch" -x -a "(__fish_complete_directories)"

# fish completion for unfogwinder-cli

function __unfogwinder_cli_keys
    printf '%s\n' OvShouldLogRegularUsageToConsoleUserDefault OvAlwaysAskUserDefault \
        OvDeleteAfterDecryptionUserDefault OvMoveToTrashAfterDecryptionUserDefault
    command -q unfogwinder-cli; or return
    unfogwinder-cli defaults read 2>/dev/null | string replace -rf '^([A-Za-z0-9_.]+) = .*' '$1'
end

# Folders and .fogwound files only.
function __unfogwinder_cli_fogwound_files
    set -l token (commandline -ct)
    for item in $token*
        if test -d $item
            echo $item/
        else if string match -q -- '*.fogwound' $item
            echo $item
        end
    end
end

set -l commands decrypt list info defaults
complete -c unfogwinder-cli -f
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the help'
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Decrypt .fogwound files'
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the contents of a .fogwound file'
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'Show the format and size of a file'
complete -c unfogwinder-cli -n "not __fish_seen_subcommand_from $commands" -a defaults -d 'Read and change the settings'

complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt list info' -k -a '(__unfogwinder_cli_fogwound_files)'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt list info' -s h -l help -d 'Show the help'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt list' -l password-stdin -d 'Read the password from standard input'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt list' -l password-file -r -F -d 'Read the password from a file'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -s v -l verbose -d 'List each extracted item (twice: also the log lines)'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from list' -s v -l verbose -d 'Show the diagnostic log lines'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -s o -l output -r -a '(__fish_complete_directories)' -d 'Destination folder'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -l delete -d 'Delete the file after a successful decryption'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -l trash -d 'Move the file to the Trash afterwards'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -l to-stdout -d 'Write the decrypted tar.gz to standard output'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -l progress -d 'Report progress on standard error'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -s j -l jobs -x -a '1 2 4 8' -d 'Write the extracted items with N threads'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from decrypt' -s q -l quiet -d 'No progress, no result line'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from list' -s l -l long -d 'Long form, as tar -tv'

complete -c unfogwinder-cli -n '__fish_seen_subcommand_from defaults; and not __fish_seen_subcommand_from read write delete' -a 'read write delete'
complete -c unfogwinder-cli -n '__fish_seen_subcommand_from defaults; and __fish_seen_subcommand_from read write delete' -a '(__unfogwinder_cli_keys)'

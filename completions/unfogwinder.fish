# fish completion for unfogwinder
complete -c unfogwinder -f
complete -c unfogwinder -s h -l help -d 'Show the help'
complete -c unfogwinder -l version -d 'Show the version'
complete -c unfogwinder -l here -d 'Decrypt next to the file, without asking for a folder'
function __unfogwinder_fogwound_files
    set -l token (commandline -ct)
    for item in $token*
        if test -d $item
            echo $item/
        else if string match -q -- '*.fogwound' $item
            echo $item
        end
    end
end
complete -c unfogwinder -k -a '(__unfogwinder_fogwound_files)'

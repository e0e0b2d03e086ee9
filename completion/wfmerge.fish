# fish completion for wfmerge. Options may stand anywhere before "--"; the
# first other word is the mode word, and after it come the block files of
# that mode and directories, but not the mode's merged file, which a run
# would merge into itself. The modes, their block files' patterns and their
# merged files are the program's own (wfmerge --list-modes).

# The mode word on the command line so far, if any.
function __wfmerge_mode
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    set -l ended 0
    for w in $words
        if test $skip = 1
            set skip 0
        else if test $ended = 1
            echo $w
            return 0
        else
            switch $w
                case --
                    set ended 1
                case -o --output --summary '-[!-]*o'
                    set skip 1
                case '-?*'
                case '*'
                    echo $w
                    return 0
            end
        end
    end
    return 1
end

# The program's table of modes, a line each: word, pattern, merged file,
# what it joins.
function __wfmerge_table
    set -l program (commandline -opc)[1]
    $program --list-modes 2>/dev/null
end

# The mode words, each with what it does.
function __wfmerge_modes
    for row in (__wfmerge_table)
        set -l field (string split \t -- $row)
        printf '%s\t%s into %s\n' $field[1] $field[4] $field[3]
    end
end

# The mode's block files (its pattern, but not its merged file) and
# directories, for the word being completed.
function __wfmerge_blocks
    set -l mode (__wfmerge_mode)
    set -l word (commandline -ct)
    for row in (__wfmerge_table)
        set -l field (string split \t -- $row)
        test "$field[1]" = "$mode"; or continue
        set -l suffix (string replace '*' '' -- $field[2])
        for f in $word*$suffix
            test -f $f; and test (basename -- $f) != $field[3]; and echo $f
        end
    end
    for d in $word*/
        echo $d
    end
end

complete -c wfmerge -f
complete -c wfmerge -s o -l output -r -F -d 'write the merged file as NAME'
complete -c wfmerge -s q -l quiet -d 'no console lines on standard output, no progress line'
complete -c wfmerge -l strict -d 'refuse the run (status 1) where it would warn'
complete -c wfmerge -l summary -r -F -d 'a JSON summary of the run (- for standard output)'
complete -c wfmerge -l sync -d 'the merged file on the disk when the run ends'
complete -c wfmerge -l no-progress -d 'no progress line on a terminal'
complete -c wfmerge -s h -l help -d 'the usage'
complete -c wfmerge -s V -l version -d 'the version'
complete -c wfmerge -n 'not __wfmerge_mode >/dev/null' -a '(__wfmerge_modes)'
complete -c wfmerge -n '__wfmerge_mode >/dev/null' -a '(__wfmerge_blocks)'

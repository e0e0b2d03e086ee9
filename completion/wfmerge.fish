# fish completion for wfmerge. Options may stand anywhere before "--"; the
# first other word is the mode word, and after it come the block files of
# that mode (*.mat for U and U_dis, *.xyz for centres, *.dat for hr) and directories, but not the
# mode's merged file, which a run would merge into itself.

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

# Whether the mode word is $argv[1].
function __wfmerge_mode_is
    test "$(__wfmerge_mode)" = $argv[1]
end

# The files ending in .$argv[1] but $argv[2], and directories, for the word
# being completed.
function __wfmerge_blocks
    set -l word (commandline -ct)
    for f in $word*.$argv[1]
        test -f $f; and test (basename -- $f) != $argv[2]; and echo $f
    end
    for d in $word*/
        echo $d
    end
end

complete -c wfmerge -f
complete -c wfmerge -s o -l output -r -F -d 'write the merged file as NAME'
complete -c wfmerge -s q -l quiet -d 'no console lines on standard output'
complete -c wfmerge -l strict -d 'refuse the run (status 1) where it would warn'
complete -c wfmerge -l summary -r -F -d 'a JSON summary of the run (- for standard output)'
complete -c wfmerge -l sync -d 'the merged file on the disk when the run ends'
complete -c wfmerge -s h -l help -d 'the usage'
complete -c wfmerge -s V -l version -d 'the version'
complete -c wfmerge -n 'not __wfmerge_mode >/dev/null' -a U -d 'unitary matrices into wann_u.mat'
complete -c wfmerge -n 'not __wfmerge_mode >/dev/null' -a centres -d 'Wannier centres into wann_centres.xyz'
complete -c wfmerge -n 'not __wfmerge_mode >/dev/null' -a U_dis -d 'disentanglement matrices into wann_u_dis.mat'
complete -c wfmerge -n 'not __wfmerge_mode >/dev/null' -a hr -d 'real-space Hamiltonians into wann_hr.dat'
complete -c wfmerge -n '__wfmerge_mode_is U' -a '(__wfmerge_blocks mat wann_u.mat)'
complete -c wfmerge -n '__wfmerge_mode_is centres' -a '(__wfmerge_blocks xyz wann_centres.xyz)'
complete -c wfmerge -n '__wfmerge_mode_is U_dis' -a '(__wfmerge_blocks mat wann_u_dis.mat)'
complete -c wfmerge -n '__wfmerge_mode_is hr' -a '(__wfmerge_blocks dat wann_hr.dat)'

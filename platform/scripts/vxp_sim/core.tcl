# Simulated target, core helpers: environment switches, the state directory,
# the journal and the output helpers every simulated command uses.
#
# Everything here is plain Jim TCL as OpenOCD embeds it. Every proc that the
# tool calls returns "" on purpose: a non-empty result would reach the telnet
# client as an extra line.

# Globals that exist once vxp_dirs.cfg has loaded this library belong to
# OpenOCD or to us; APP_PATH and OOCD_REL_PATH come from the command line
# just before it. Everything set later is journalled.
proc vxp_sim_take_baseline {} {
    set ::vxp_sim_baseline {}
    foreach name [info globals] {
        if {$name ni {APP_PATH OOCD_REL_PATH}} {
            lappend ::vxp_sim_baseline $name
        }
    }
    set ::vxp_sim_journalled [dict create]
    return ""
}

proc vxp_sim_env {name {default ""}} {
    return [env $name $default]
}

# A switch of VXP_SIM_SCENARIO (a list separated by commas or blanks).
proc vxp_sim_scenario {name} {
    set items [split [string map {, " "} [vxp_sim_env VXP_SIM_SCENARIO]]]
    return [expr {[lsearch -exact $items $name] >= 0}]
}

proc vxp_sim_int_env {name default} {
    set v [vxp_sim_env $name $default]
    if {![string is integer -strict $v] || $v < 0} {
        return $default
    }
    return $v
}

proc vxp_sim_state_dir {} {
    set dir [vxp_sim_env VXP_SIM_STATE_DIR]
    if {$dir eq ""} {
        set dir [file join [vxp_sim_env TMPDIR /tmp] vxp-sim]
    }
    file mkdir $dir
    return [vxp_sim_path $dir]
}

# The directory of one simulated device: its flash contents and protection.
proc vxp_sim_device_dir {} {
    set dir [file join [vxp_sim_state_dir] [string tolower [vxp_sim_die name]]]
    file mkdir $dir
    return $dir
}

# Journal lines are fields separated by tabs; backslash, tab, carriage return
# and line feed inside a field are written as \\ \t \r \n, so every item
# stays on one line whatever the tool sent.
proc vxp_sim_escape {text} {
    return [string map [list "\\" "\\\\" "\t" "\\t" "\r" "\\r" "\n" "\\n"] $text]
}

proc vxp_sim_journal {kind args} {
    set fields [list $kind]
    foreach a $args {
        lappend fields [vxp_sim_escape $a]
    }
    set fd [open [file join [vxp_sim_state_dir] journal.txt] a]
    puts $fd [join $fields "\t"]
    close $fd
}

# Journals every command-line variable not journalled yet with its value
# in force, and again when a later "set" changed it.
proc vxp_sim_journal_vars {} {
    foreach name [lsort [info globals]] {
        if {$name in $::vxp_sim_baseline || [string match vxp_sim* $name]} {
            continue
        }
        if {[catch {set ::$name} value]} {
            continue ;# an array, or a name without a value
        }
        if {[dict exists $::vxp_sim_journalled $name]
            && [dict get $::vxp_sim_journalled $name] eq $value} {
            continue
        }
        dict set ::vxp_sim_journalled $name $value
        vxp_sim_journal var $name $value
    }
}

proc vxp_sim_var {name {default ""}} {
    if {[info exists ::$name]} {
        return [set ::$name]
    }
    return $default
}

proc vxp_sim_say {line} {
    echo $line
}

proc vxp_sim_sleep {ms} {
    if {$ms > 0} {
        sleep $ms
    }
}

proc vxp_sim_step_ms {} {
    return [vxp_sim_int_env VXP_SIM_STEP_MS 50]
}

# Raises a failure that vxp_sim_operation reports as an "Error: " line.
proc vxp_sim_fail {message} {
    error $message
}

# Paced progress lines "[ 50%] [ Programming ]"; with stop_at the operation
# fails once that percentage has been reached.
proc vxp_sim_progress {name {stop_at -1} {stop_message ""}} {
    set steps [vxp_sim_int_env VXP_SIM_STEPS 4]
    if {$steps < 1} {
        set steps 1
    }
    set delay [vxp_sim_step_ms]
    for {set i 0} {$i <= $steps} {incr i} {
        set pct [expr {$i * 100 / $steps}]
        vxp_sim_say [format {[%3d%%] [ %s ]} $pct $name]
        if {$stop_at >= 0 && $pct >= $stop_at} {
            vxp_sim_fail $stop_message
        }
        if {$i < $steps} {
            vxp_sim_sleep $delay
        }
    }
}

# Runs one operation and ends it with its status line. Any failure, ours or
# an unexpected TCL error, becomes an "Error: " line and "vxp status: ERROR",
# so the tool always learns the outcome.
proc vxp_sim_operation {body} {
    if {[catch {uplevel 1 $body} message]} {
        foreach line [split $message "\n"] {
            vxp_sim_say "Error: $line"
        }
        vxp_sim_say "vxp status: ERROR"
    } else {
        vxp_sim_say "vxp status: OK"
    }
    return ""
}

# Jim's exec reads a word beginning with "<", ">", "|" or "2>" as a
# redirection and a lone "&" as "run in background"; a path taken from the
# tool is therefore made absolute before it becomes an argument, so that it
# can only name a file.
proc vxp_sim_path {path} {
    if {[string index $path 0] ne "/"} {
        set path [file join [pwd] $path]
    }
    return $path
}

# Runs an external program (no shell); its output is the result, a failure
# raises with the output. Every path among args has gone through vxp_sim_path.
proc vxp_sim_exec {args} {
    if {[catch {exec {*}$args 2>@1} out]} {
        error "[file tail [lindex $args 0]] failed: $out"
    }
    return $out
}

proc vxp_sim_hex {value} {
    return [format 0x%08x $value]
}

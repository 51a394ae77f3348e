# Simulated target, the table of dies: what each simulated device reports
# and how its memory is laid out.
#
#   vxp_sim_define_die <die> <option> <value> ...
#     -family   the connect behaviour: tolva4, wrenlo, tamsel, brask or generic
#     -series   the device series ("** Detected Family:" of the tolva4 family,
#               "Series:" of the part-number line)
#     -mpn      the part number
#     -silicon  the silicon id
#     -cores    the removed cores ("NA", "CM0p", "CM4", "CM7")
#     -aps      the access ports TARGET_AP may name (empty: any)
#     -banks    the flash banks, each {name driver start size}; a bank whose
#               driver is "virtual" is reported but never read or written
#
# Per-die target scripts (target/<family>/<die>.cfg) only name their die:
#   vxp_sim_use_die <die>

set ::vxp_sim_dies [dict create]

proc vxp_sim_define_die {die args} {
    set entry [dict create name $die family generic series $die mpn "VX-$die" \
                   silicon 0x00000000 cores NA aps {} banks {}]
    foreach {option value} $args {
        dict set entry [string range $option 1 end] $value
    }
    dict set ::vxp_sim_dies $die $entry
}

# Tolva 4 line: acquire, protection and the bank report of "detect_banks".
foreach {die series mpn silicon} {
    Tolva4Mxx "Tolva 4380Q" VX4M380Q-LQI48 0x190011A0
    Selka     Selka         VXS-0144-LQI  0x1A2011C0
    Fenwa     Fenwa         VXF-0232-LQI  0x1A4011C0
    Jorun     Jorun1        VXJ-1128-QFN  0x1B0011D0
    Rudix     Rudix         VXR-2256-BGA  0x1C0011E0
} {
    vxp_sim_define_die $die -family tolva4 -series $series -mpn $mpn -silicon $silicon \
        -banks [list \
            [list [string tolower $die].main_flash tolva4 0x00000000 0x00040000] \
            [list [string tolower $die].sflash tolva4 0x0ffff000 0x00000800]]
}

vxp_sim_define_die Wrenlo -family wrenlo -series 41736 -mpn VXW-41736-BGA -silicon 0x41736000 \
    -banks {
        {wrenlo.rram tolva_rram 0x32000000 0x00080000}
        {wrenlo.sflash tolva_rram 0x32080000 0x00004000}
    }

vxp_sim_define_die TAMSEL -family tamsel -series TAMSEL -mpn VXT-2048-LQI -silicon 0x2E100000 \
    -banks {
        {tamsel.code_flash tamsel 0x00000000 0x00100000}
        {tamsel.data_flash tamsel 0x10000000 0x00010000}
    }

# Brask platform: Tolva 61/62/63, Tolva 64 and the Dorvik line (Pindor,
# Ostrel). Each reports a virtual alias bank as OpenOCD does for its cores.
foreach {die series mpn silicon cores} {
    Tolva61 "Tolva 6136" VX61-36-BZI  0xE2052100 CM4
    Tolva62 "Tolva 6247" VX62-47-BZI  0xE2072100 NA
    Tolva63 "Tolva 6343" VX63-43-BZI  0xE2122100 CM0p
} {
    vxp_sim_define_die $die -family brask -series $series -mpn $mpn -silicon $silicon \
        -cores $cores -banks [list \
            [list [string tolower $die].main_flash tolva6 0x10000000 0x00100000] \
            [list [string tolower $die].work_flash tolva6 0x14000000 0x00008000] \
            [list [string tolower $die].sflash_user tolva6 0x16000800 0x00000800] \
            [list [string tolower $die].cm4_main_flash virtual 0x10000000 0x00100000]]
}

foreach {die series mpn silicon} {
    Tolva64A "Tolva 6458" VX64-58-BZI 0xE4702200
    Tolva64B "Tolva 6482" VX64-82-BZI 0xE4712200
} {
    set lower [string tolower $die]
    vxp_sim_define_die $die -family brask -series $series -mpn $mpn -silicon $silicon \
        -aps {cm0_ap cm4_ap sys_ap} -banks [list \
            [list $lower.main_flash tolva64 0x10000000 0x00200000] \
            [list $lower.work_flash tolva64 0x14000000 0x00020000] \
            [list $lower.cm4_main_flash virtual 0x10000000 0x00200000]]
}

foreach {die series mpn silicon} {
    Pindor1 "Pindor 7120" VXP-7120-BGA 0xE4532300
    Pindor2 "Pindor 7260" VXP-7260-BGA 0xE4552300
    Ostrel1 "Ostrel 7310" VXO-7310-BGA 0xE4542300
} {
    vxp_sim_define_die $die -family brask -series $series -mpn $mpn -silicon $silicon \
        -banks [list \
            [list [string tolower $die].code_flash dorvik 0x10000000 0x00400000] \
            [list [string tolower $die].work_flash dorvik 0x14000000 0x00040000] \
            [list [string tolower $die].cm7_code_flash virtual 0x10000000 0x00400000]]
}

# What a connection without a target script (a kit, or a family the tool
# drives through its generic strategy) talks to.
vxp_sim_define_die generic -family generic -series NA -mpn VX-GENERIC -silicon 0x00000001 \
    -banks {
        {generic.flash generic 0x00000000 0x00100000}
    }

# The default die of each die-detection family.
set ::vxp_sim_family_default_die [dict create \
    tolva6 Tolva62 tolva64 Tolva64A dorvik Pindor1 pindor Pindor1 ostrel Ostrel1]

# The stand-in runtime's variants, as NAME|DEFINITION: the definition that
# makes the variant (see shapes/shapes.h), none for the runtime itself. Read by
# sim/runtime, which builds each, and by the tests, which run the binding and
# the doctor over each (a host build links the shapes itself).
set(EMBERLINE_SIM_RUNTIME_VARIANTS
    "il2cpp|"
    # Each with one walk of the binding broken.
    "il2cpp-no-leading-branch|SIM_BROKEN_LEADING_BRANCH"
    "il2cpp-leading-immediate|SIM_BROKEN_LEADING_IMMEDIATE"
    "il2cpp-missing-call|SIM_BROKEN_MISSING_CALL"
    "il2cpp-return-before-load|SIM_BROKEN_RETURN_BEFORE_LOAD"
    "il2cpp-too-few-branches|SIM_BROKEN_TOO_FEW_BRANCHES"
    "il2cpp-table-outside|SIM_BROKEN_TABLE_OUTSIDE"
    # The shapes of compiled runtime code that the walks' counts do not fit (a
    # stack guard and a lock before the defaults, a lock among the metadata
    # reads, an anchored byte jump table, an argument set before the export's
    # branch): discovery's other routes find the entries.
    "il2cpp-real-shapes|SIM_REAL_SHAPES"
    # The type-index lookup inlined into the custom attribute test, as -O2 and
    # -O3 have it, the lookup itself elsewhere in the code.
    "il2cpp-inlined-lookup|SIM_INLINED_LOOKUP"
    # And that lookup opening as code built with branch protection has it:
    # with PACIASP, or with BTI c, before its frame.
    "il2cpp-signed-lookup|SIM_SIGNED_LOOKUP"
    "il2cpp-landing-lookup|SIM_LANDING_LOOKUP"
    # The header's pointer read from a variable that holds no header: the
    # game stores the registration and the metadata without one.
    "il2cpp-header-decoy|SIM_HEADER_DECOY"
    # Following the device's runtime of another version: Type_GetName's string
    # as the GNU library's reference-counted one pointer (Unity 2018 and
    # earlier), and the typed field forms copying nothing for IntPtr and
    # UIntPtr fields (Unity 2017.4.0 to 2018.4.28, 2019.1.0 to 2019.4.11).
    "il2cpp-one-pointer-string|SIM_STRING_ONE_POINTER"
    "il2cpp-intptr-field-gap|SIM_INTPTR_FIELD_GAP"
    # A C++ library that does not show in the dynamic section (a runtime with
    # its library linked in and hidden): the string layout cannot be told.
    "il2cpp-hidden-cxx-library|SIM_HIDDEN_CXX_LIBRARY")

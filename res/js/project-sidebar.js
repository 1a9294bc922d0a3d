// Project sidebar.

// The editor's menus, drop-downs and tooltips on the page's body, as the program keeps them, rather
// than inside the drawing area's element.
'use strict';

Blockly.common.setParentContainer(document.body);

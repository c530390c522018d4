
function init ()
end

function main ()

end

function win ()
end

function defeat ()

end
